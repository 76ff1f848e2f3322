#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace kestrova::app {

// A finished run's report. The dialog shows the overview and, below it, every failure on a line of
// its own in a list that scrolls, so a long list never pushes the dialog past the screen.
struct RunReport {
    QString title{};
    bool problems = false;   // a warning icon instead of the information icon
    QString text{};          // the full report, as the log shows it
    QString overview{};      // the report without its list of failures
    QStringList failures{};  // "{name}: {error}", all of them
    // The run's receipt, opened where the system shows such files; none: no receipt was written.
    std::function<void()> open_receipt{};
    QString receipt_path{};  // shown, selectable, whether or not anything opens it
    // Starts a run of the photos that failed or were not sent, once the dialog has closed;
    // none: there are none, or they cannot be sent again from here.
    std::function<void()> send_failed_again{};
};

// Opens a file with the program the system has for its type (a receipt in a spreadsheet); where
// no program takes it, the folder it is in.
void open_with_system(const std::filesystem::path& file);

// Every modal dialog and folder chooser the window opens goes through this, so tests can answer
// them and read what was shown.
class Dialogs {
  public:
    // The button Enter presses in a Yes/No question.
    enum class DefaultAnswer { yes, no };

    virtual ~Dialogs() = default;
    virtual void info(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text,
                            DefaultAnswer default_answer) = 0;
    virtual void report(const RunReport& report) = 0;
    // The chosen folder, or nothing when the dialog was closed without a choice; the dialog opens
    // in start_folder.
    virtual std::optional<QString> choose_folder(const QString& title,
                                                 const QString& start_folder) = 0;
};

// The real dialogs, parented to the window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void info(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text,
                    DefaultAnswer default_answer) override;
    void report(const RunReport& report) override;
    std::optional<QString> choose_folder(const QString& title,
                                         const QString& start_folder) override;

  private:
    QWidget* parent_;
};

}  // namespace kestrova::app

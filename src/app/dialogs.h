#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace kestrova::app {

// Every modal dialog and folder chooser the window opens goes through this, so tests can answer
// them and read what was shown.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void info(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // The chosen folder, or nothing when the dialog was closed without a choice.
    virtual std::optional<QString> choose_folder(const QString& title) = 0;
};

// The real dialogs, parented to the window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void info(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_folder(const QString& title) override;

  private:
    QWidget* parent_;
};

}  // namespace kestrova::app

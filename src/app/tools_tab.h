#pragma once

#include <filesystem>
#include <optional>

#include <QObject>
#include <QString>

#include "app/app_options.h"
#include "compress/folder_compress.h"

class QComboBox;
class QPushButton;
class QWidget;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class ElidedLabel;
class FolderChooser;
class StatusLog;
class TaskRunner;

// The Tools tab: compress a folder tree into JPEG files under a size cap.
class ToolsTab : public QObject {
    Q_OBJECT

  public:
    // What the tab holds, owned by the UI thread.
    struct State {
        std::optional<std::filesystem::path> compress_source_path;
        std::optional<std::filesystem::path> compress_target_path;
    };

    // The page is made without a parent; the window puts it into its notebook.
    ToolsTab(TaskRunner& tasks, StatusLog& status_log, const FolderChooser& folders,
             const AppOptions& options);

    QWidget* widget() const { return tab_; }
    ElidedLabel* compress_source_label() const { return compress_source_label_; }
    ElidedLabel* compress_target_label() const { return compress_target_label_; }
    QComboBox* compress_quality_combo() const { return compress_quality_combo_; }
    QPushButton* compress_btn() const { return compress_btn_; }
    QPushButton* compress_cancel_btn() const { return compress_cancel_btn_; }
    const State& state() const { return state_; }

    // The commands behind the tab's buttons.
    void choose_compress_source();
    void choose_compress_target();
    void start_compress_folder();

  private:
    friend struct testing::WindowHarness;

    void _on_compress_complete(const folder_compress::CompressSummary& summary,
                               const QString& report);
    void _refresh_compress_button();

    TaskRunner& tasks_;
    StatusLog& status_log_;
    const FolderChooser& folders_;
    const AppOptions& options_;
    QWidget* tab_ = nullptr;
    ElidedLabel* compress_source_label_ = nullptr;
    ElidedLabel* compress_target_label_ = nullptr;
    QComboBox* compress_quality_combo_ = nullptr;
    QPushButton* compress_btn_ = nullptr;
    QPushButton* compress_cancel_btn_ = nullptr;  // the tab's own Cancel
    bool busy_ = false;
    State state_;
};

}  // namespace kestrova::app

#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QObject>
#include <QSortFilterProxyModel>

#include "run/progress.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/photo_pipeline.h"

class QCheckBox;
class QPushButton;
class QTableView;
class QWidget;

namespace kestrova::app {

// Where one photo of the run is: the engine's one vocabulary. A run's rows start as its plan
// decided them; the run's events move them on, its outcomes included.
using kestrova::PhotoState;

struct PhotoRow {
    std::string name;             // as the run's lines name it
    std::filesystem::path path;   // the file, when known: its size is the size sent by default
    long long declared_size = 0;  // a Drive entry's size, for a row without a file
    PhotoState state = PhotoState::waiting;
    std::string reason;        // a failure's or a retry's why; a delivered photo's note
    long long bytes_sent = 0;  // set when delivered
    FailureKind kind = FailureKind::other;  // what stopped a failed photo
    // A photo that failed for its own file (damaged, not a photo): the file as it was then, so
    // that it is offered for sending again only once it has changed.
    std::optional<uploader::FileStamp> damaged{};

    // What "Failed only" shows, and what sending the failed ones again would take.
    bool is_problem() const {
        return state == PhotoState::failed || state == PhotoState::refused ||
               state == PhotoState::not_sent;
    }
    // A problem that sending again may mend: not a damaged file still as it was.
    bool may_send_again() const;
    bool is_on_its_way() const {
        return state == PhotoState::preparing || state == PhotoState::sending ||
               state == PhotoState::retrying;
    }
};

// One row per photo of the last run, for a view of thousands of rows: a run's events arrive in
// batches (the task runner's frame) and each batch announces its changes once, as one range of
// changed rows and one range of new rows.
class PhotoListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { NAME_COLUMN, SIZE_COLUMN, STATE_COLUMN, COLUMN_COUNT };

    using QAbstractTableModel::QAbstractTableModel;

    // A run's rows before it starts: each planned photo with its decision, "already there" for
    // the names the service is known to hold.
    static std::vector<PhotoRow> rows_of_plan(const uploader::UploadPlan& plan);
    // folder: where a photo found later (a live run's) is, by its name; empty for none.
    void start(std::vector<PhotoRow> rows, std::filesystem::path folder = {});
    // A run of some of the listed photos again (the failed ones): their rows start over as
    // given, the others keep their latest state; a photo not listed yet is added.
    void start_again(std::vector<PhotoRow> rows);
    // How many rows the service holds (delivered or already there).
    long long on_the_service() const;
    // The problems that sending again may mend, and the names of those it cannot (damaged files
    // still as they were).
    long long to_send_again() const;
    std::set<std::string> damaged_unchanged() const;
    // Whether a photo of the run is one to send again: not listed, or a problem sending again
    // may mend.
    bool offers_again(const std::string& name) const;
    // A batch of the run's events; a photo not listed yet (a live run's new photo) is added.
    void take(const std::vector<ProgressEvent>& events);
    // The run's end: the photos it left unsent are named for how it ended (a live run is
    // stopped, any other cancelled).
    void finish(bool live);

    const PhotoRow& photo(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    long long on_its_way() const { return on_its_way_; }
    long long problems() const { return problems_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  signals:
    // The number of problem rows changed.
    void problems_changed();

  private:
    // Every change of state goes through here, so the counts always match the rows.
    void set_state(PhotoRow& row, PhotoState state, std::string reason = {});
    void apply(PhotoRow& row, const ProgressEvent& event);

    std::vector<PhotoRow> rows_;
    std::filesystem::path folder_;
    std::unordered_map<std::string, std::size_t> by_name_;
    long long on_its_way_ = 0;
    long long problems_ = 0;
};

// The "Failed only" view of the list.
class ProblemFilter : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void set_problems_only(bool only);
    bool problems_only() const { return problems_only_; }

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    bool problems_only_ = false;
};

// The list under the progress bar: the table, its "Failed only" switch and "Send failed again".
class PhotoList : public QObject {
    Q_OBJECT

  public:
    // The panel is made without a parent; the window places it. It stays hidden until a run
    // fills it.
    PhotoList();

    QWidget* widget() const { return frame_; }
    QTableView* view() const { return view_; }
    QCheckBox* failed_only_check() const { return failed_only_; }
    QPushButton* send_failed_btn() const { return send_failed_btn_; }
    PhotoListModel& model() { return model_; }
    const PhotoListModel& model() const { return model_; }
    ProblemFilter& filter() { return filter_; }

    void start(std::vector<PhotoRow> rows, std::filesystem::path folder = {});
    void start_again(std::vector<PhotoRow> rows);
    // No run's list any more (a new event or folder): empty and hidden.
    void clear();
    // Whether a run may start now: "Send failed again" is only offered between runs.
    void set_idle(bool idle);
    // Whether the list's tab is the one shown; a list no run has filled stays hidden.
    void set_shown(bool shown);

  private:
    void _refresh_send_button();

    PhotoListModel model_;
    ProblemFilter filter_;
    QWidget* frame_ = nullptr;
    QTableView* view_ = nullptr;
    QCheckBox* failed_only_ = nullptr;
    QPushButton* send_failed_btn_ = nullptr;
    bool idle_ = true;
    bool started_ = false;  // a run has filled the list
    bool shown_ = true;
};

}  // namespace kestrova::app

/*
 * Keeps one row per photo of a run and shows the rows in a table that can be narrowed to the
 * problems. A plan becomes rows, start puts them into the model, and batches of progress events
 * then find their row by name and move its state on. State changes keep two running counts, and a
 * change in the problem count is signalled to the panel, which decides whether failed photos may
 * be sent again. The table reads the model through a filter, so row numbers in the view can differ
 * from those in the model.
 */
#include "app/photo_list.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/theme.h"
#include "text/byte_sizes.h"

namespace kestrova::app {

namespace {

// Why a photo was not sent, in the list's words.
constexpr char NOT_SENT_CANCELLED[] = "cancelled";
constexpr char NOT_SENT_STOPPED[] = "stopped before it was sent";

// A failure's kind in plain words, said before the system's own text; none where the kind
// says nothing the text does not.
QString plain_reason(FailureKind kind) {
    switch (kind) {
        case FailureKind::file:
            return QStringLiteral("The file is damaged or not a photo");
        case FailureKind::no_network:
            return QStringLiteral("No connection to the service");
        case FailureKind::login_page:
            return QStringLiteral("A Wi-Fi login page stood in the way");
        case FailureKind::service_answer:
            return QStringLiteral("The service turned it down");
        case FailureKind::untrusted:
            return QStringLiteral("The connection was not trusted");
        case FailureKind::different_photo:
            return QStringLiteral("The service has another photo under this name");
        case FailureKind::cancelled:
        case FailureKind::other:
            return {};
    }
    return {};
}

// Puts the plain words first and the system's text in brackets after them, as in "No connection to
// the service (timed out)"; a kind without plain words shows the system's text alone.
QString failure_text(const PhotoRow& row) {
    const QString plain = plain_reason(row.kind);
    if (plain.isEmpty()) return qs(row.reason);
    return plain + QStringLiteral(" (") + qs(row.reason) + u')';
}

QString state_text(const PhotoRow& row) {
    switch (row.state) {
        case PhotoState::waiting:
            return QStringLiteral("Waiting");
        case PhotoState::preparing:
            return QStringLiteral("Preparing");
        case PhotoState::sending:
            return QStringLiteral("Sending");
        case PhotoState::retrying:
            return QStringLiteral("Sending again soon — ") + qs(row.reason);
        case PhotoState::delivered:
            if (row.reason.empty()) return QStringLiteral("Delivered");
            return QStringLiteral("Delivered — ") + qs(row.reason);
        case PhotoState::already_there:
            return QStringLiteral("Already there");
        case PhotoState::failed:
            return QStringLiteral("Failed — ") + failure_text(row);
        case PhotoState::refused:
            // A refused row shows its reason alone, since apply sets its kind to other and a row
            // refused by the plan never gets one.
            return QStringLiteral("Failed — ") + qs(row.reason);
        case PhotoState::not_sent:
            return QStringLiteral("Not sent: ") + qs(row.reason);
    }
    return {};
}

// The bytes a delivered photo came to: the run's own count when it gave one, else the file as it
// is now (or a Drive entry's declared size).
long long delivered_size(const PhotoRow& row, long long sent) {
    if (sent > 0) return sent;
    if (!row.path.empty()) {
        std::error_code unknown;
        // The error_code overload does not throw, so a file that has since been moved or deleted
        // falls through to the declared size.
        const auto size = std::filesystem::file_size(row.path, unknown);
        if (!unknown) return static_cast<long long>(size);
    }
    // A negative declared size counts as 0, so the size column never shows less than nothing.
    return std::max(0LL, row.declared_size);
}

}  // namespace

// Only builds the rows and touches no model, so the counts are made later, when start takes them.
// A photo the plan decided to send keeps the default state, waiting.
std::vector<PhotoRow> PhotoListModel::rows_of_plan(const uploader::UploadPlan& plan) {
    using uploader::PlanDecision;
    std::vector<PhotoRow> rows;
    rows.reserve(plan.photos.size());
    for (const uploader::PlannedPhoto& photo : plan.photos) {
        PhotoRow row{.name = photo.name, .path = photo.path};
        // An entry number is an index into drive_images and is checked against its size first; a
        // photo without a matching entry keeps a declared size of 0.
        if (plan.from_drive && photo.entry < plan.drive_images.size()) {
            row.declared_size = plan.drive_images[photo.entry].size;
        }
        if (photo.decision == PlanDecision::already_uploaded) {
            row.state = PhotoState::already_there;
        } else if (photo.decision != PlanDecision::send) {
            row.state = PhotoState::refused;
            row.reason = photo.reason;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Replaces the whole list inside a model reset, so views drop their old indexes. The counts are
// built from zero here rather than through set_state, which would first subtract states that were
// never counted.
void PhotoListModel::start(std::vector<PhotoRow> rows, std::filesystem::path folder) {
    beginResetModel();
    rows_ = std::move(rows);
    folder_ = std::move(folder);
    by_name_.clear();
    by_name_.reserve(rows_.size());
    on_its_way_ = 0;
    problems_ = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // try_emplace keeps the first index when a name comes twice, so events for that name go to
        // the first of the two rows.
        by_name_.try_emplace(rows_[i].name, i);
        if (rows_[i].is_problem()) ++problems_;
        if (rows_[i].is_on_its_way()) ++on_its_way_;
    }
    endResetModel();
    emit problems_changed();
}

// Unlike start, this keeps the rows, the name index and the folder. A listed photo takes only the
// state and reason of the given row; its path, sizes and damage stamp stay as they were.
void PhotoListModel::start_again(std::vector<PhotoRow> rows) {
    beginResetModel();
    for (PhotoRow& row : rows) {
        const auto found = by_name_.find(row.name);
        if (found == by_name_.end()) {
            // The index is taken before the push, when the size is still the position the new row
            // will get.
            by_name_.emplace(row.name, rows_.size());
            // Pushed in the uncounted waiting state and only then moved to its real one. Had a
            // refused row been pushed as it is, set_state would subtract 1 and add 1, and the
            // problem would be missing from the count.
            rows_.push_back(PhotoRow{.name = row.name, .path = row.path});
            set_state(rows_.back(), row.state, row.reason);
            continue;
        }
        set_state(rows_[found->second], row.state, row.reason);
    }
    endResetModel();
    emit problems_changed();
}

bool PhotoRow::may_send_again() const {
    if (!is_problem()) return false;
    // Compares the file as it is now with the stamp taken when it failed. A problem without a
    // stamp, such as a lost connection, can be sent again at once.
    return !damaged || uploader::stamp_of(path) != damaged;
}

long long PhotoListModel::to_send_again() const {
    return std::count_if(rows_.begin(), rows_.end(),
                         [](const PhotoRow& row) { return row.may_send_again(); });
}

std::set<std::string> PhotoListModel::damaged_unchanged() const {
    std::set<std::string> names;
    for (const PhotoRow& row : rows_) {
        if (row.is_problem() && !row.may_send_again()) names.insert(row.name);
    }
    return names;
}

// Returns false for a listed photo that is no problem, such as one delivered or still waiting, so
// a repeat run leaves it alone.
bool PhotoListModel::offers_again(const std::string& name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() || rows_[found->second].may_send_again();
}

long long PhotoListModel::on_the_service() const {
    return std::count_if(rows_.begin(), rows_.end(), [](const PhotoRow& row) {
        return row.state == PhotoState::delivered || row.state == PhotoState::already_there;
    });
}

void PhotoListModel::set_state(PhotoRow& row, PhotoState state, std::string reason) {
    // The old state is taken out of the counts before the new one is put in: sending to failed
    // lowers on_its_way_ by 1 and raises problems_ by 1, while failed to failed leaves both
    // unchanged. Writing row.state directly would skip this.
    problems_ -= row.is_problem() ? 1 : 0;
    on_its_way_ -= row.is_on_its_way() ? 1 : 0;
    row.state = state;
    row.reason = std::move(reason);
    problems_ += row.is_problem() ? 1 : 0;
    on_its_way_ += row.is_on_its_way() ? 1 : 0;
}

// Needs an event that carries photo news, which take checks before calling. It changes the row and
// the counts but announces nothing to the view; that is left to take.
void PhotoListModel::apply(PhotoRow& row, const ProgressEvent& event) {
    const PhotoNews& news = *event.photo;
    switch (news.state) {
        case PhotoState::delivered:
            set_state(row, PhotoState::delivered, news.note);
            row.bytes_sent = delivered_size(row, news.bytes);
            return;
        case PhotoState::failed:
        case PhotoState::refused:
            set_state(row, news.state, news.error.empty() ? "Failed" : news.error);
            row.kind = news.state == PhotoState::failed ? news.kind : FailureKind::other;
            // The stamp of an earlier failure is dropped first, so a photo that now fails for
            // another reason, such as the network, is not held back as damaged.
            row.damaged.reset();
            if (row.kind == FailureKind::file && !row.path.empty()) {
                row.damaged = uploader::stamp_of(row.path);
            }
            return;
        case PhotoState::not_sent:
            // Every unsent photo is first called cancelled, as the event does not tell how the run
            // ends; finish rewrites the words for a live run.
            set_state(row, PhotoState::not_sent, NOT_SENT_CANCELLED);
            return;
        case PhotoState::already_there:
            set_state(row, PhotoState::already_there);
            return;
        default:
            // A step that comes after the photo's outcome belongs to an attempt already counted.
            if (row.state == PhotoState::delivered) return;
            set_state(row, news.state, news.state == PhotoState::retrying ? news.error : "");
    }
}

// Applies the whole batch to the rows first and announces it afterwards. With 100 rows listed,
// news for rows 5 and 40 and for two new photos gives one change of rows 5 to 40 and one insertion
// of rows 100 to 101.
void PhotoListModel::take(const std::vector<ProgressEvent>& events) {
    const long long problems_before = problems_;
    // Starts past the last row, so the range stays empty, and nothing is announced as changed,
    // when the batch holds only new photos.
    std::size_t first_changed = rows_.size();
    std::size_t last_changed = 0;
    const std::size_t listed = rows_.size();
    for (const ProgressEvent& event : events) {
        if (!event.photo || event.name.empty()) continue;
        // For an unknown name the index stored is the place the row is about to take at the end,
        // so a second event for it in the same batch finds it there.
        auto [found, added] = by_name_.try_emplace(event.name, rows_.size());
        if (added) {
            PhotoRow row{.name = event.name};
            // The path lets a photo found during the run have its size read, and its file stamped
            // if it turns out damaged.
            if (!folder_.empty()) row.path = folder_ / path_from_qstring(qs(event.name));
            rows_.push_back(std::move(row));
        }
        const std::size_t index = found->second;
        apply(rows_[index], event);
        if (index < listed) {
            first_changed = std::min(first_changed, index);
            last_changed = std::max(last_changed, index);
        }
    }
    // New rows wait outside the list until the changed ones are announced, so the view never
    // sees a row it was not told of. Then one announcement for the rows already shown and one for
    // the new ones: a view of thousands of rows does its work once per batch.
    std::vector<PhotoRow> added(std::make_move_iterator(rows_.begin() + static_cast<long>(listed)),
                                std::make_move_iterator(rows_.end()));
    rows_.resize(listed);
    if (first_changed < listed) {
        emit dataChanged(index(static_cast<int>(first_changed), 0),
                         index(static_cast<int>(last_changed), COLUMN_COUNT - 1));
    }
    if (!added.empty()) {
        // Qt wants beginInsertRows before the rows exist and takes an inclusive last row, hence
        // the - 1. The rows return in the same order, so the indexes kept in by_name_ still hold.
        beginInsertRows({}, static_cast<int>(listed), static_cast<int>(listed + added.size() - 1));
        std::move(added.begin(), added.end(), std::back_inserter(rows_));
        endInsertRows();
    }
    // Sent after the rows are back in place, because the listener counts through them.
    if (problems_ != problems_before) emit problems_changed();
}

void PhotoListModel::finish(bool live) {
    if (!live) return;
    bool changed = false;
    for (PhotoRow& row : rows_) {
        if (row.state != PhotoState::not_sent) continue;
        // Only the wording changes and the state stays not_sent, so the counts need no update and
        // set_state is not used.
        row.reason = NOT_SENT_STOPPED;
        changed = true;
    }
    if (changed) emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

int PhotoListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent, which means a cell, gets 0; columnCount does
    // the same.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PhotoListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant PhotoListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PhotoRow& row = photo(index.row());
    // The tooltip repeats the cell's text, so a long reason that the column cuts short can still
    // be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case NAME_COLUMN:
                return qs(row.name);
            case SIZE_COLUMN:
                return row.state == PhotoState::delivered ? qs(size_text(row.bytes_sent))
                                                          : QString();
            case STATE_COLUMN:
                return state_text(row);
            default:
                return {};
        }
    }
    // A problem stands out in the theme's error colour.
    if (role == Qt::ForegroundRole && row.is_problem()) {
        // The palette is read at each call, so the red follows a switch of theme. Lightness runs
        // from 0 to 255, and a base colour below 128 counts as dark.
        const bool dark = QApplication::palette().color(QPalette::Base).lightness() < 128;
        return QColor(theme_colour("danger", dark ? ColourScheme::dark : ColourScheme::light));
    }
    if (role == Qt::TextAlignmentRole && index.column() == SIZE_COLUMN) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant PhotoListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case NAME_COLUMN:
            return QStringLiteral("Photo");
        case SIZE_COLUMN:
            return QStringLiteral("Sent");
        case STATE_COLUMN:
            return QStringLiteral("State");
        default:
            return {};
    }
}

void ProblemFilter::set_problems_only(bool only) {
    // Filtering again asks about every row, so a call that changes nothing returns early.
    if (only == problems_only_) return;
    problems_only_ = only;
    invalidateRowsFilter();
}

bool ProblemFilter::filterAcceptsRow(int source_row, const QModelIndex&) const {
    if (!problems_only_) return true;
    // The cast is unchecked, so this filter must have a PhotoListModel as its source; the
    // PhotoList constructor sets one. The row number is the source's, as photo expects.
    const auto* list = static_cast<const PhotoListModel*>(sourceModel());
    return list->photo(source_row).is_problem();
}

PhotoList::PhotoList() {
    // The chain is model, filter, view. The filter gets its source before the view gets the
    // filter, so the header already has its three columns when their widths are set below.
    filter_.setSourceModel(&model_);
    frame_ = make_frame(nullptr);
    frame_->setObjectName(QStringLiteral("photo_list"));
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    view_ = new QTableView(frame_);
    view_->setObjectName(QStringLiteral("photo_table"));
    view_->setModel(&filter_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->setMinimumHeight(view_->fontMetrics().height() * 4 + 12);
    // Fixed row heights and column widths: a view that measured its contents would read every
    // one of thousands of rows on each change.
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    QHeaderView* columns = view_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Must follow the call for all columns, which would otherwise set this one back to
    // Interactive. The state column takes whatever width the other two leave.
    columns->setSectionResizeMode(PhotoListModel::STATE_COLUMN, QHeaderView::Stretch);
    columns->resizeSection(PhotoListModel::NAME_COLUMN, char_width(view_, 36));
    columns->resizeSection(PhotoListModel::SIZE_COLUMN, char_width(view_, 10));
    layout->addWidget(view_, 1);

    QWidget* row = make_frame(frame_);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(8);
    failed_only_ = new QCheckBox(QStringLiteral("Failed only"), row);
    failed_only_->setObjectName(QStringLiteral("failed_only_check"));
    connect(failed_only_, &QCheckBox::toggled, this,
            [this](bool only) { filter_.set_problems_only(only); });
    send_failed_btn_ = make_button(QStringLiteral("Send failed again"), row, "send_failed_btn");
    // Stays off until the model reports problems; _refresh_send_button is what switches it from
    // then on.
    send_failed_btn_->setEnabled(false);
    row_layout->addWidget(failed_only_);
    row_layout->addStretch(1);
    row_layout->addWidget(send_failed_btn_);
    layout->addWidget(row);
    connect(&model_, &PhotoListModel::problems_changed, this, [this] { _refresh_send_button(); });
    frame_->hide();
}

void PhotoList::start(std::vector<PhotoRow> rows, std::filesystem::path folder) {
    model_.start(std::move(rows), std::move(folder));
    started_ = true;
    // The list may fill while another tab is in front; it then stays hidden until set_shown(true).
    frame_->setVisible(shown_);
}

void PhotoList::start_again(std::vector<PhotoRow> rows) {
    model_.start_again(std::move(rows));
    started_ = true;
    frame_->setVisible(shown_);
}

void PhotoList::clear() {
    // Starting with no rows also emits problems_changed, which switches the send button off.
    model_.start({});
    started_ = false;
    // Unchecking the box fires its toggled signal, which lifts the filter too, so the next run's
    // list opens with all its photos.
    failed_only_->setChecked(false);
    frame_->hide();
}

void PhotoList::set_shown(bool shown) {
    shown_ = shown;
    frame_->setVisible(started_ && shown_);
}

void PhotoList::set_idle(bool idle) {
    idle_ = idle;
    _refresh_send_button();
}

// Runs when idle changes and when the model reports its problems. The tests go from cheap to
// costly: during a run idle_ is false and the rows are not scanned, and to_send_again, which takes
// a fresh stamp for each damaged file, is asked only if there are problems. With 3 problems that
// are all damaged and unchanged, the button stays off.
void PhotoList::_refresh_send_button() {
    // A damaged file is not offered again until it has changed: it cannot succeed as it is.
    send_failed_btn_->setEnabled(idle_ && model_.problems() > 0 && model_.to_send_again() > 0);
}

}  // namespace kestrova::app

/*
 * Keeps the upload speed limit in a combo box whose item data is the number of MB. The constructor
 * restores the selection from a JSON file, and later changes of it are written back, while
 * bytes_per_second reads the combo itself.
 */
#include "app/speed_limit_choice.h"

#include <QComboBox>
#include <nlohmann/json.hpp>

#include "files/file_io.h"
#include "text/byte_sizes.h"

namespace kestrova::app {

namespace {

constexpr char KEY[] = "upload_limit_mb_per_second";
constexpr int CHOICES_MB[] = {0, 1, 2, 5, 10, 20};

}  // namespace

SpeedLimitChoice::SpeedLimitChoice(QWidget* parent, std::filesystem::path file)
    : file_(std::move(file)), combo_(new QComboBox(parent)) {
    combo_->setObjectName(QStringLiteral("speed_limit_combo"));
    combo_->setToolTip(QStringLiteral("Most upload speed for all photos together"));
    for (const int mb : CHOICES_MB) {
        combo_->addItem(mb == 0 ? QStringLiteral("No limit") : QStringLiteral("%1 MB/s").arg(mb),
                        mb);
    }
    try {
        const auto memory = nlohmann::json::parse(read_whole_file(file_));
        if (memory.is_object() && memory.contains(KEY) && memory[KEY].is_number_integer()) {
            // Only a listed value is restored: 5 selects "5 MB/s", while 3 gives index -1 and
            // leaves the first item, "No limit".
            const int index = combo_->findData(memory[KEY].get<int>());
            if (index >= 0) combo_->setCurrentIndex(index);
        }
    } catch (const std::exception&) {
        // No choice kept yet, or one that does not read: no limit.
    }
    // Connected after the restore, so that selecting the kept value does not write the file again.
    // The lambda holds this, so the object must stay in place while the combo can change.
    QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_, [this] { remember(); });
}

double SpeedLimitChoice::bytes_per_second() const {
    return MB * combo_->currentData().toInt();
}

void SpeedLimitChoice::remember() const {
    // Built afresh, so any other key in the file is dropped.
    nlohmann::ordered_json memory = nlohmann::ordered_json::object();
    memory[KEY] = combo_->currentData().toInt();
    try {
        write_file_atomically(file_, memory.dump(2, ' ', true));
    } catch (const std::exception&) {
        // Failing to keep the choice costs only that convenience.
    }
}

}  // namespace kestrova::app

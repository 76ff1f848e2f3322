/*
 * Fills two combo boxes whose visible texts are for people and whose item data are the words the
 * code works with. The starting selection comes from the settings and then from a saved JSON file;
 * after that, a change in either box writes both words back. plan_options turns the current words
 * into the options of an upload plan, so the boxes themselves hold the choice and no second copy
 * has to be kept in step.
 */
#include "app/photo_choice.h"

#include <QComboBox>
#include <nlohmann/json.hpp>

#include "files/file_io.h"
#include "settings/config.h"

namespace kestrova::app {

namespace {

// Saved files carry these keys, so renaming one drops the choice already kept under it.
constexpr char NAMES_KEY[] = "names";
constexpr char SEND_KEY[] = "send";

// The colour labels photo managers offer by these names.
constexpr const char* LABELS[] = {"Red", "Yellow", "Green", "Blue", "Purple"};

QString stars(int count) {
    return QString(count, QChar(0x2605));
}

// A word that no item carries gives index -1 and leaves the box as it was, so a saved "rating:9"
// changes nothing.
void select_data(QComboBox* combo, const QString& data) {
    const int index = combo->findData(data);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

PhotoChoice::PhotoChoice(QWidget* parent, std::filesystem::path file)
    : file_(std::move(file)), names_(new QComboBox(parent)), send_(new QComboBox(parent)) {
    names_->setObjectName(QStringLiteral("names_combo"));
    names_->setToolTip(QStringLiteral(
        "The names photos get on the service: two camera bodies number their files alike"));
    for (const uploader::NameRule rule :
         {uploader::NameRule::as_is, uploader::NameRule::folder, uploader::NameRule::camera}) {
        const QString label = rule == uploader::NameRule::as_is ? QStringLiteral("As they are")
                              : rule == uploader::NameRule::folder
                                  ? QStringLiteral("Folder in front")
                                  : QStringLiteral("Camera in front");
        names_->addItem(label, QString::fromUtf8(uploader::name_rule_word(rule)));
    }
    send_->setObjectName(QStringLiteral("send_combo"));
    send_->setToolTip(
        QStringLiteral("Only your picks, as rated or labelled in your photo manager"));
    send_->addItem(QStringLiteral("All photos"), QStringLiteral("all"));
    for (int rating = 1; rating <= 5; ++rating) {
        send_->addItem(QStringLiteral("Rated %1 and up").arg(stars(rating)),
                       QStringLiteral("rating:%1").arg(rating));
    }
    for (const char* label : LABELS) {
        send_->addItem(QStringLiteral("Label %1").arg(QString::fromUtf8(label)),
                       QStringLiteral("label:%1").arg(QString::fromUtf8(label)));
    }
    select_data(names_, QString::fromStdString(config::settings().name_rule));
    try {
        const auto memory = nlohmann::json::parse(read_whole_file(file_));
        if (memory.is_object()) {
            if (memory.contains(NAMES_KEY) && memory[NAMES_KEY].is_string())
                select_data(names_, QString::fromStdString(memory[NAMES_KEY].get<std::string>()));
            if (memory.contains(SEND_KEY) && memory[SEND_KEY].is_string())
                select_data(send_, QString::fromStdString(memory[SEND_KEY].get<std::string>()));
        }
    } catch (const std::exception&) {
        // Nothing chosen yet, or a choice that does not read: the setting's names, all photos.
    }
    // Connected last, because filling and preselecting the boxes also changes their index and
    // would overwrite the saved file before it was read. The slot captures this, so the object
    // must stay at its address while the boxes can still change.
    for (QComboBox* combo : {names_, send_}) {
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this] { remember(); });
    }
}

uploader::PlanOptions PhotoChoice::plan_options() const {
    uploader::PlanOptions options;
    options.names = uploader::parse_name_rule(names_->currentData().toString().toStdString())
                        .value_or(uploader::NameRule::as_is);
    const QString send = send_->currentData().toString();
    // "rating:3" loses its 7-character prefix and gives 3, "label:Red" loses 6 and gives "Red",
    // and "all" matches neither branch, which leaves the picks at their defaults. The prefixes
    // must stay the same as those the constructor puts into the item data.
    if (send.startsWith(QStringLiteral("rating:"))) {
        options.picks.min_rating = send.mid(7).toInt();
    } else if (send.startsWith(QStringLiteral("label:"))) {
        options.picks.label = send.mid(6).toStdString();
    }
    return options;
}

void PhotoChoice::remember() const {
    nlohmann::ordered_json memory = nlohmann::ordered_json::object();
    // Both words are written each time, since the whole file is replaced and a key left out would
    // be forgotten.
    memory[NAMES_KEY] = names_->currentData().toString().toStdString();
    memory[SEND_KEY] = send_->currentData().toString().toStdString();
    try {
        write_file_atomically(file_, memory.dump(2, ' ', true));
    } catch (const std::exception&) {
        // Failing to keep the choice costs only that convenience.
    }
}

}  // namespace kestrova::app

#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "app/dialogs.h"

// Answers Yes (or what answer says), chooses the benchmark's folder, and remembers the last message
// shown.
class BenchDialogs : public kestrova::app::Dialogs {
  public:
    explicit BenchDialogs(QString folder) : folder_(std::move(folder)) {}
    void info(const QString& title, const QString&) override { last = title; }
    void warning(const QString& title, const QString& text) override { last = title + ": " + text; }
    void error(const QString& title, const QString& text) override { last = title + ": " + text; }
    bool ask_yes_no(const QString&, const QString&, DefaultAnswer) override {
        ++questions;
        return answer;
    }
    void report(const kestrova::app::RunReport& report) override { last = report.title; }
    std::optional<QString> choose_folder(const QString&, const QString&) override {
        return folder_;
    }
    // The folder the next choice answers with.
    void choose(QString folder) { folder_ = std::move(folder); }
    QString last;
    bool answer = true;  // to every question
    int questions = 0;

  private:
    QString folder_;
};

#pragma once
// Message boxes and folder choosers answered by the test: every box is
// recorded, none blocks.

#include <QString>
#include <deque>
#include <vector>

#include "desktop_picker/user_prompts.h"

namespace tarvella::gui {

struct ShownBox {
    QString kind;  // "critical", "warning", "information", "question"
    QString title;
    QString text;
};

class RecordingPrompts final : public UserPrompts {
  public:
    void critical(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"critical", title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"warning", title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"information", title, text});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"question", title, text});
        return answer_yes;
    }
    QString existing_folder(QWidget*, const QString& title, const QString& start) override {
        folder_requests.push_back({title, start});
        return chosen_folder;
    }

    QString secret_text(QWidget*, const QString& title, const QString& label) override {
        boxes.push_back({"secret", title, label});
        return pasted_text;
    }

    std::vector<ShownBox> boxes;
    bool answer_yes = false;
    QString chosen_folder;  // empty: the chooser is cancelled
    QString pasted_text;    // the answer to secret_text (empty: cancelled)
    std::vector<std::pair<QString, QString>> folder_requests;  // title, start folder
};

}  // namespace tarvella::gui

// A UI service that records every box and dialog and answers with a chosen button, installed
// for the life of the object.
#pragma once

#include "win32/UiService.h"

#include <string>
#include <vector>

class RecordingUiService : public platform::IUiService {
public:
    struct Box {
        std::string text;
        std::string caption;
        UINT type;
    };

    RecordingUiService() : m_previous(platform::SetUiService(this)) {}
    ~RecordingUiService() override { platform::SetUiService(m_previous); }

    int ShowMessageBox(HWND, const std::string& text, const std::string& caption,
                       UINT type) override {
        boxes.push_back({text, caption, type});
        return boxAnswer;
    }
    INT_PTR ShowDialog(const platform::DialogRequest& request) override {
        dialogs.push_back(request);
        return dialogAnswer;
    }

    std::vector<Box> boxes;
    std::vector<platform::DialogRequest> dialogs;
    int boxAnswer = IDOK;
    INT_PTR dialogAnswer = IDOK;

private:
    platform::IUiService* m_previous;
};

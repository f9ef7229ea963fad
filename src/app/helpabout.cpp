// Quit confirmation, help document and About box.
#include "app/helpabout.h"

#include <filesystem>
#include <system_error>

#include "app/collect.h"

namespace tavelo {

bool CloseQuery(const DataTable& table, MessageService& messages) {
    if (table.LastUsedRow() == 0) return true;
    return messages.Show(QuitCaption, QuitQuestionText, MessageIcon::Information,
                         MessageButtons::YesNo) == MessageResult::Yes;
}

std::vector<std::string> HelpFileCandidates(const std::string& programFolder) {
    const std::filesystem::path folder(programFolder);
    return {
        (folder / HelpFolderName / HelpFileName).lexically_normal().string(),
        (folder / InstalledHelpFolder / HelpFileName).lexically_normal().string(),
    };
}

std::string HelpFilePath(const std::string& programFolder) {
    const std::vector<std::string> candidates = HelpFileCandidates(programFolder);
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return candidates.front();
}

bool HelpCommand(const std::string& programFolder, DocumentService& documents,
                 MessageService& messages) {
    if (documents.OpenDocument(HelpFilePath(programFolder))) return true;
    messages.Show(ErrorCaption, HelpErrorMessage(programFolder), MessageIcon::Error,
                  MessageButtons::Ok);
    return false;
}

std::string HelpErrorMessage(const std::string& programFolder) {
    // The installed program looks in its share folder as well: the user learns
    // every place, not only the one the text names.
    std::string text = HelpErrorText;
    text += "\r";
    for (const std::string& place : HelpFileCandidates(programFolder))
        text += "\r" + place;
    return text;
}

std::string AboutText() {
    return "          Tavelo 计 算 程 序\r"
           "\r"
           "      回归/拟合计算程序 - v 0.1\r"
           "   酶免疫分析标准曲线的回归与拟合\r"
           "\r"
           "            日期: 2006年4月";
}

bool AboutCommand(bool shift, bool ctrl, bool alt, MessageService& messages) {
    if (!(shift && ctrl && alt)) return false;
    messages.Show(AboutCaption, AboutText(), MessageIcon::None, MessageButtons::Ok);
    return true;
}

} // namespace tavelo

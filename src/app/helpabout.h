// Help, About and quit of the main window without widgets: the confirmation
// before the window closes with data in the table, the path of the help
// document and its opening through the desktop, and the hidden About box.
#pragma once

#include <string>
#include <vector>

#include "app/datatable.h"
#include "app/services.h"

namespace tavelo {

inline constexpr const char* QuitCaption = "退出";
inline constexpr const char* QuitQuestionText = "您确定您真的要退出Tavelo计算程序吗?";

// FormCloseQuery: true when the window may close. With no X or Y text in the
// table it closes at once; otherwise it asks QuitQuestionText (caption "退出",
// information icon, Yes/No) and closes only on Yes. Row markers, other views
// and fitted results do not count.
bool CloseQuery(const DataTable& table, MessageService& messages);

// The help document: EIA_Readme.htm in the folder Help beside the program. An
// installed program (prefix/bin) finds it under prefix/share/tavelo-calc/Help.
inline constexpr const char* HelpFolderName = "Help";
inline constexpr const char* HelpFileName = "EIA_Readme.htm";
inline constexpr const char* InstalledHelpFolder = "../share/tavelo-calc/Help";

// Lines are broken by carriage returns; the text ends with four blanks.
inline constexpr const char* HelpErrorText =
    "打开帮助文件时出现错误. \r请检查帮助文件是否存在, HTM文件是否有关联的应用程序, "
    "等等.\r帮助文件应该在该程序文件所在文件夹下的\\Help子文件夹中, 名字为EIA_Readme.htm    ";

// The places the help document is looked for, in order: `programFolder`/Help,
// then the installed data folder relative to `programFolder`.
std::vector<std::string> HelpFileCandidates(const std::string& programFolder);

// The help document to open: the first candidate that is a file, or the one
// beside the program when none is (the desktop then reports the failure).
std::string HelpFilePath(const std::string& programFolder);

// The message when the help document cannot be opened: HelpErrorText, then the
// places that were looked in, one per line.
std::string HelpErrorMessage(const std::string& programFolder);

// HelpButtonClick: asks the desktop to open the help document; when it cannot,
// shows HelpErrorMessage (caption "错误", error icon, OK). Returns true when the
// document was opened.
bool HelpCommand(const std::string& programFolder, DocumentService& documents,
                 MessageService& messages);

inline constexpr const char* AboutCaption = "About";

// The About box text, lines broken by carriage returns.
std::string AboutText();

// Panel1MouseDown: shows the About box (caption "About", no icon, OK) when
// Shift, Ctrl and Alt are all held; any other combination does nothing.
// Returns true when the box was shown.
bool AboutCommand(bool shift, bool ctrl, bool alt, MessageService& messages);

} // namespace tavelo

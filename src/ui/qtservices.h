// Qt implementations of the platform services: modal QMessageBox dialogs, the
// system clipboard and the desktop's document opener.
#pragma once

#include <QPointer>
#include <QWidget>

class QCoreApplication;
class QTranslator;

#include "app/services.h"

namespace tavelo {

// Shows each message as a modal QMessageBox over `owner` (may be null until the
// window exists). Carriage returns in a text break lines.
class QtMessageService : public MessageService {
public:
    explicit QtMessageService(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    MessageResult Show(const std::string& caption, const std::string& text, MessageIcon icon,
                       MessageButtons buttons) override;

private:
    QPointer<QWidget> owner_;
};

// The system clipboard (QGuiApplication::clipboard()).
class QtClipboardService : public ClipboardService {
public:
    bool HasText() override;
    std::string GetText() override;
    void PutText(const std::string& text) override;
    void PutPicture(const Picture& picture) override;
};

// Opens a local file with the desktop's associated application. A file that
// does not exist fails at once, since the desktop opener would only report it
// asynchronously, if at all.
class QtDocumentService : public DocumentService {
public:
    bool OpenDocument(const std::string& path) override;
};

// Makes the toolkit's own texts (the context menu of every edit and of the
// table's cell editor, the buttons of the message boxes) Chinese like the rest
// of the window, whatever the desktop's language: installs Qt's Simplified
// Chinese translation into `app`. Returns the installed translator (owned by
// `app`), or null when the translation is not installed on this system, in
// which case the toolkit keeps its English texts.
QTranslator* InstallToolkitTranslation(QCoreApplication& app);

} // namespace tavelo

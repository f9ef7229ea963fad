// Qt implementations of the platform services: modal QMessageBox dialogs, the
// system clipboard and the desktop's document opener.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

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

// Opens a local file with the desktop's opener program (xdg-open), which hands
// it to the application associated with the file's type. Where the desktop has
// no opener, or the opener ends with a failure (typically: no application for
// the type, reported only on standard error), the file is shown instead in a
// plain read-only viewer window of the program, so that a help document always
// reaches the user. A file that does not exist or cannot be read fails at once.
// The opener runs in the background; the viewer appears when it has failed.
class QtDocumentService : public DocumentService {
public:
    // `opener`: the opener program, by name (looked up in PATH) or path.
    explicit QtDocumentService(QString opener = QStringLiteral("xdg-open"));
    ~QtDocumentService() override;
    QtDocumentService(const QtDocumentService&) = delete;
    QtDocumentService& operator=(const QtDocumentService&) = delete;

    // The window the viewer belongs to (may be null).
    void SetOwner(QWidget* owner) { owner_ = owner; }
    bool OpenDocument(const std::string& path) override;

    // The viewer window while it is open, else null. One viewer at a time: a
    // second document (or the same one again) is shown in it.
    QDialog* Viewer() const { return viewer_.data(); }
    // Opener processes started and not yet ended.
    int RunningOpeners() const;

private:
    void ShowInViewer(const QString& file);

    QString opener_;
    QPointer<QWidget> owner_;
    QPointer<QDialog> viewer_;
    // Parent of the running opener processes.
    std::unique_ptr<QObject> openers_;
};

// Makes the toolkit's own texts (the context menu of every edit and of the
// table's cell editor, the buttons of the message boxes) Chinese like the rest
// of the window, whatever the desktop's language: installs Qt's Simplified
// Chinese translation into `app`. Returns the installed translator (owned by
// `app`), or null when the translation is not installed on this system, in
// which case the toolkit keeps its English texts.
QTranslator* InstallToolkitTranslation(QCoreApplication& app);

} // namespace tavelo

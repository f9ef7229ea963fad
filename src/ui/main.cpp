// Program entry: sets the application title, shows the main window and runs
// the event loop until it closes.
#include <QApplication>
#include <QIcon>

#include "ui/mainform.h"
#include "ui/qtservices.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tavelo::InstallToolkitTranslation(app);
    // Only the application name is set: a display name would be appended to
    // every window caption by some platforms.
    QApplication::setApplicationName(QString::fromUtf8(tavelo::ApplicationTitle));
    // The desktop entry and icon the package installs (tavelo-calc.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("tavelo-calc"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavelo-calc")));

    tavelo::QtMessageService messages;
    tavelo::QtClipboardService clipboard;
    tavelo::QtDocumentService documents;
    tavelo::TMainForm form(tavelo::FormServices{messages, clipboard, documents});
    messages.SetOwner(&form);
    documents.SetOwner(&form);
    form.show();
    return app.exec();
}

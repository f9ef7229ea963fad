// Qt implementations of the platform services.
#include "ui/mainform_fixture.h"
#include "ui/qtservices.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace tavelo {
namespace {

// Records what the answering callback found on the message box.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Shows one box through the service and answers it with `answer`.
MessageResult ShowAndAnswer(MessageService& service, MessageIcon icon, MessageButtons buttons,
                            QMessageBox::StandardButton answer, SeenBox& seen) {
    // Show blocks in the box's own event loop, so a zero-delay timer is what runs inside that loop
    // and answers the box; if no modal box is active at that moment, seen keeps its old values.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(answer)->click();
    });
    // The text uses '\r' as a line break and ends in spaces; the service turns the '\r' into '\n'
    // and keeps the trailing spaces.
    return service.Show("退出", "第一行\r第二行    ", icon, buttons);
}

// MessageIcon::Error maps to QMessageBox::Critical, and None maps to NoIcon; the chosen buttons
// come through as standard buttons, and the button clicked comes back as a MessageResult.
TEST(QtMessageServiceTest, ShowsCaptionTextIconAndButtonsAndReturnsTheAnswer) {
    QtMessageService service;
    SeenBox seen;
    EXPECT_EQ(ShowAndAnswer(service, MessageIcon::Information, MessageButtons::YesNo,
                            QMessageBox::No, seen),
              MessageResult::No);
    EXPECT_EQ(seen.title, Utf8("退出"));
    EXPECT_EQ(seen.text, Utf8("第一行\n第二行    "));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);

    EXPECT_EQ(
        ShowAndAnswer(service, MessageIcon::Error, MessageButtons::YesNo, QMessageBox::Yes, seen),
        MessageResult::Yes);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    EXPECT_EQ(ShowAndAnswer(service, MessageIcon::None, MessageButtons::Ok, QMessageBox::Ok, seen),
              MessageResult::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Putting a picture on the clipboard replaces the text, so HasText turns false.
TEST(QtClipboardServiceTest, TextAndPictureReplaceEachOther) {
    QtClipboardService clipboard;
    clipboard.PutText("x\ty\r\n1\t中\r\n");
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText(), "x\ty\r\n1\t中\r\n");

    Picture picture;
    picture.Width = 2;
    picture.Height = 1;
    // Pixels are 32-bit ARGB values, which QImage::pixel reads back unchanged.
    picture.Pixels = {0xFFFF0000u, 0xFF0000FFu};
    clipboard.PutPicture(picture);
    EXPECT_FALSE(clipboard.HasText());
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF0000FFu);
}

// A help document and opener programs in a scratch folder. The recording
// opener writes its arguments to `opened` and ends with the status it is
// given; the document has a Chinese title and text, so the viewer's decoding
// is seen too.
class QtDocumentServiceTest : public ::testing::Test {
protected:
    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir folder;
    QString document, opened;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        document = folder.filePath(QStringLiteral("EIA_Readme.htm"));
        opened = folder.filePath(QStringLiteral("opened.txt"));
        WriteFile(document, "<html><head><meta charset=\"utf-8\"><title>帮助 测试</title></head>"
                            "<body><p>标准曲线 help marker</p></body></html>");
    }

    static void WriteFile(const QString& path, const std::string& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
                  static_cast<qint64>(text.size()));
        ASSERT_TRUE(file.flush());
        file.close();
    }

    // An opener script that records its arguments, writes `message` on
    // standard error and ends with `status`.
    QString Opener(int status, const std::string& message = {}) {
        // Each status gets its own script name, so openers made with different statuses in one
        // test do not overwrite each other.
        const QString path = folder.filePath(QStringLiteral("opener-%1").arg(status));
        // printf writes each argument on its own line into the opened file; the message, if any,
        // goes to standard error.
        WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened.toStdString() + "'\n" +
                            (message.empty() ? "" : "echo '" + message + "' >&2\n") + "exit " +
                            std::to_string(status) + "\n");
        // Only the owner can read, write and run the script.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // An executable whose interpreter does not exist: it cannot be started.
    QString BrokenOpener() {
        const QString path = folder.filePath(QStringLiteral("broken-opener"));
        // The file is executable, but its interpreter line names a path that does not exist, so
        // starting it fails.
        WriteFile(path, "#!/nonexistent/interpreter\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static QString ViewerText(const QtDocumentService& documents) {
        auto* browser = documents.Viewer()->findChild<QTextBrowser*>();
        // Returns an empty string when the viewer holds no QTextBrowser.
        return browser == nullptr ? QString() : browser->toPlainText();
    }

    QString OpenedArguments() {
        QFile file(opened);
        // An absent file means the opener never ran.
        if (!file.open(QIODevice::ReadOnly)) return {};
        // trimmed drops the newline that printf wrote after the last argument.
        return QString::fromUtf8(file.readAll()).trimmed();
    }
};

// A missing file and a folder are both refused before any process is started; the absent record
// file proves the opener never ran.
TEST_F(QtDocumentServiceTest, AMissingFileFailsWithoutStartingTheOpener) {
    QtDocumentService documents(Opener(0));
    EXPECT_FALSE(documents.OpenDocument(folder.filePath(QStringLiteral("none.htm")).toStdString()));
    EXPECT_FALSE(documents.OpenDocument(folder.path().toStdString())); // a folder
    EXPECT_EQ(documents.RunningOpeners(), 0);
    EXPECT_EQ(documents.Viewer(), nullptr);
    EXPECT_FALSE(QFile::exists(opened));
}

TEST_F(QtDocumentServiceTest, TheOpenerGetsTheFileAndNoViewerShowsWhenItSucceeds) {
    QtDocumentService documents(Opener(0));
    ASSERT_TRUE(documents.OpenDocument(document.toStdString()));
    // RunningOpeners falls to 0 once the opener process ends; the timeout is long so that a slow
    // machine does not fail the test.
    QTRY_COMPARE_WITH_TIMEOUT(documents.RunningOpeners(), 0, 20000);
    // The opener receives the document as a file URL, not as a plain path.
    EXPECT_EQ(OpenedArguments(), QUrl::fromLocalFile(document).toString());
    EXPECT_EQ(documents.Viewer(), nullptr);
}

// Where the desktop cannot open the document, the program shows it itself.
TEST_F(QtDocumentServiceTest, TheViewerShowsTheDocumentWhereTheDesktopCannot) {
    struct Case {
        const char* name;
        QString opener;
    };
    const Case cases[] = {
        {"no opener installed", folder.filePath(QStringLiteral("no-such-opener"))},
        {"opener fails on standard error", Opener(3, "xdg-open: no method available")},
        {"opener cannot start", BrokenOpener()},
    };
    // A new service is made for each case, so no case sees another case's viewer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtDocumentService documents(c.opener);
        ASSERT_TRUE(documents.OpenDocument(document.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(documents.Viewer() != nullptr && documents.Viewer()->isVisible(),
                                 20000);
        // The viewer's title comes from the document's title element, and its text is decoded as
        // UTF-8.
        EXPECT_EQ(documents.Viewer()->windowTitle(), QStringLiteral("帮助 测试"));
        EXPECT_TRUE(ViewerText(documents).contains(QStringLiteral("标准曲线 help marker")));
        auto* browser = documents.Viewer()->findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->isReadOnly());
        // Its one button closes it.
        auto* buttons = documents.Viewer()->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* close = buttons->button(QDialogButtonBox::Close);
        ASSERT_NE(close, nullptr);
        close->click();
        // Closing the viewer also deletes it, so Viewer() returns null afterwards.
        QTRY_COMPARE(documents.Viewer(), nullptr); // closed and deleted
        QTRY_COMPARE_WITH_TIMEOUT(documents.RunningOpeners(), 0, 20000);
    }
}

// The opener does not exist, so the viewer opens on the first request; a second request while it
// is open loads the new document into the same dialog.
TEST_F(QtDocumentServiceTest, ASecondRequestReusesTheOpenViewer) {
    QtDocumentService documents(folder.filePath(QStringLiteral("no-such-opener")));
    ASSERT_TRUE(documents.OpenDocument(document.toStdString()));
    QDialog* first = documents.Viewer();
    ASSERT_NE(first, nullptr);
    const QString other = folder.filePath(QStringLiteral("other.htm"));
    WriteFile(other, "<html><body><p>second document</p></body></html>");
    ASSERT_TRUE(documents.OpenDocument(other.toStdString()));
    EXPECT_EQ(documents.Viewer(), first);
    EXPECT_TRUE(ViewerText(documents).contains(QStringLiteral("second document")));
    // With no title element, the viewer falls back to the file name.
    EXPECT_EQ(documents.Viewer()->windowTitle(), QStringLiteral("other.htm")); // no <title>
    // Only one instance of the viewer exists among the top-level widgets.
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
    // The viewer is still open when the test ends, so the test deletes it itself.
    delete first;
}

// The toolkit's own texts: the context menu of an edit (the table's cell
// editor is one) and the buttons of a message box.
TEST(ToolkitTranslationTest, EditMenuAndMessageButtonsAreChinese) {
    // Returns null when Qt's Chinese translation cannot be found.
    QTranslator* translator = InstallToolkitTranslation(*QCoreApplication::instance());
    // scripts/setup.sh installs it (Debian's qt6-translations-l10n).
    ASSERT_NE(translator, nullptr) << "Qt's Chinese translation is not installed";

    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Only separators are skipped; every action with text must be translated.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) {
            // Every item text must contain at least one CJK Unified Ideograph, U+4E00 to U+9FFF.
            return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
        }));
    }

    QMessageBox box(QMessageBox::Critical, Utf8("错误"), Utf8("x"), QMessageBox::Ok);
    QString ok = box.button(QMessageBox::Ok)->text();
    // With the mnemonic marker removed, the Ok button's text must differ from the untranslated
    // "OK".
    EXPECT_NE(ok.remove(QLatin1Char('&')), QStringLiteral("OK"));

    // Removing the translator restores the untranslated toolkit texts for later tests in the same
    // program.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
} // namespace tavelo

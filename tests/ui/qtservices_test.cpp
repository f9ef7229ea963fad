// Qt implementations of the platform services.
#include "ui/mainform_fixture.h"
#include "ui/qtservices.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace tavelo {
namespace {

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Shows one box through the service and answers it with `answer`.
MessageResult ShowAndAnswer(MessageService& service, MessageIcon icon, MessageButtons buttons,
                            QMessageBox::StandardButton answer, SeenBox& seen) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(answer)->click();
    });
    return service.Show("退出", "第一行\r第二行    ", icon, buttons);
}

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

TEST(QtClipboardServiceTest, TextAndPictureReplaceEachOther) {
    QtClipboardService clipboard;
    clipboard.PutText("x\ty\r\n1\t中\r\n");
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText(), "x\ty\r\n1\t中\r\n");

    Picture picture;
    picture.Width = 2;
    picture.Height = 1;
    picture.Pixels = {0xFFFF0000u, 0xFF0000FFu};
    clipboard.PutPicture(picture);
    EXPECT_FALSE(clipboard.HasText());
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF0000FFu);
}

TEST(QtDocumentServiceTest, AMissingFileFails) {
    QtDocumentService documents;
    EXPECT_FALSE(documents.OpenDocument("/nonexistent/Help/EIA_Readme.htm"));
}

// The toolkit's own texts: the context menu of an edit (the table's cell
// editor is one) and the buttons of a message box.
TEST(ToolkitTranslationTest, EditMenuAndMessageButtonsAreChinese) {
    QTranslator* translator = InstallToolkitTranslation(*QCoreApplication::instance());
    // scripts/setup.sh installs it (Debian's qt6-translations-l10n).
    ASSERT_NE(translator, nullptr) << "Qt's Chinese translation is not installed";

    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
        }));
    }

    QMessageBox box(QMessageBox::Critical, Utf8("错误"), Utf8("x"), QMessageBox::Ok);
    QString ok = box.button(QMessageBox::Ok)->text();
    EXPECT_NE(ok.remove(QLatin1Char('&')), QStringLiteral("OK"));

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
} // namespace tavelo

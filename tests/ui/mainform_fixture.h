// Shared fixture of the window tests: one QApplication for the test program and
// the real main window built with recording services, shown and active.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/recording_services.h"
#include "ui/mainform.h"
#include "ui/stringgrid.h"

namespace tavelo {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

inline QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

class MainFormTest : public ::testing::Test {
protected:
    RecordingMessageService messages;
    RecordingClipboardService clipboard;
    RecordingDocumentService documents;
    std::unique_ptr<TMainForm> form;

    void SetUp() override {
        form = std::make_unique<TMainForm>(FormServices{messages, clipboard, documents});
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    // Puts the window in view `view` as the commands that lead there would
    // (the fit and report commands, which reach views 1 and 4, come later).
    void EnterView(int view) {
        form->State().ViewMode = view;
        form->UpdateView();
    }

    TStringGrid& Grid() { return *form->DataGrid; }
    DataTable& Table() { return form->Table(); }

    // Empties the data table and writes rows of (X, Y) texts from row 1 on.
    void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
        Table().ClearData();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Table().SetCell(1, static_cast<int>(r) + 1, rows[r].first);
            Table().SetCell(2, static_cast<int>(r) + 1, rows[r].second);
        }
    }

    // Makes (col, row) the current cell with its editor open and focused.
    QLineEdit* OpenEditor(int col, int row) {
        Table().SetCurrentCell(col, row);
        Grid().setFocus();
        Grid().ShowCurrentCell();
        QLineEdit* editor = Grid().Editor();
        if (editor != nullptr) editor->setFocus();
        return editor;
    }

    // The widget that receives key events now.
    QWidget* KeyTarget() {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus : form.get();
    }

    // Types text that QTest's key names do not cover (Chinese characters).
    static void TypeText(QWidget* target, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }

    // Processes events until `done` holds or `ms` milliseconds have passed
    // (button shortcuts click after a short animation). The limit is generous:
    // it only bounds a failing wait, and a loaded machine may take its time.
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
        for (int waited = 0; !done() && waited < ms; waited += 10)
            QTest::qWait(10);
        return done();
    }

    void ClickCell(int col, int row, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(Grid().viewport(), button, Qt::NoModifier,
                          Grid().CellRect(col, row).center());
    }
};

} // namespace tavelo

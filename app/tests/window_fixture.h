#pragma once

// The real window on a scripted link with recording seams, and its controls found by name as a
// user (or a test robot) would see them. The window's clock is the test's: time passes only when
// a test says so.

#include "app/ip_address_edit.h"
#include "app/ip_octet_field.h"
#include "app/main_window.h"
#include "app/tests/click_and_wait.h"
#include "app/tests/recording_seams.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pairvane::testing {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() { resetWindow(); }

    // A fresh window, as at program start, on the given link.
    void resetWindow(std::unique_ptr<TScriptedTermSdk> sdk = std::make_unique<TScriptedTermSdk>()) {
        auto boxes = std::make_unique<TRecordingMessageBoxes>();
        auto cursor = std::make_unique<TRecordingCursor>();
        sdk_ = sdk.get();
        boxes_ = boxes.get();
        cursor_ = cursor.get();
        window_.reset();
        window_ = std::make_unique<TfrmMain>(std::move(sdk), std::move(boxes), std::move(cursor),
                                             [this] { return now_; });
    }

    template <typename T>
    T* control(const char* name) const {
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TIpAddressEdit* edtIP() const { return control<TIpAddressEdit>("edtIP"); }
    QPushButton* btnUpdate() const { return control<QPushButton>("btnUpdate"); }
    QPlainTextEdit* Memo1() const { return control<QPlainTextEdit>("Memo1"); }
    QRadioButton* rbtnMaster() const { return control<QRadioButton>("rbtnMaster"); }
    QRadioButton* rbtnSalve() const { return control<QRadioButton>("rbtnSalve"); }

    int tag() const { return btnUpdate()->property("tag").toInt(); }
    QStringList logLines() const { return Memo1()->toPlainText().split(u'\n'); }
    // A deliberate click: the caption has shown long enough, and the click's action is done
    // when this returns.
    void click() {
        now_ += doubleClickInterval();
        ASSERT_TRUE(clickAndWait(*window_, *btnUpdate()));
    }
    // Lets `ms` milliseconds pass on the window's clock.
    void wait(qint64 ms) { now_ += ms; }

    std::unique_ptr<TfrmMain> window_;
    TScriptedTermSdk* sdk_ = nullptr;
    TRecordingMessageBoxes* boxes_ = nullptr;
    TRecordingCursor* cursor_ = nullptr;
    qint64 now_ = 0;
};

}  // namespace pairvane::testing

#pragma once

// The window's skin: a Qt style sheet compiled into the program, so no skin file is read at run
// time. The skin reaches a widget only through the "skinned" mark it sets on the widgets it skins;
// a widget whose "tag" property is 99 gets no mark, nor does anything inside it, and so keeps the
// platform's own look (a style sheet cannot be taken back from a child once a parent has one).

#include <QString>

class QWidget;

namespace pairvane {

class TSkinData {
public:
    static constexpr int kUnskinnedTag = 99;
    static constexpr const char* kSkinnedProperty = "skinned";

    // The compiled-in style sheet.
    static QString styleSheet();

    // Skins `window` and the widgets it holds now; call once its controls exist.
    void apply(QWidget* window);
    bool active() const { return active_; }

    static bool isSkinned(const QWidget* widget);

private:
    bool active_ = false;
};

}  // namespace pairvane

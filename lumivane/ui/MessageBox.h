// Message boxes of the scope program: a fixed text, a caption and OK, OK and
// Cancel, or Yes and No. Tests answer them through the hook.
#pragma once

#include <functional>
#include <string>

class QWidget;

enum class BoxButtons { Ok, OkCancel, YesNo };
enum BoxAnswer { kBoxOk = 1, kBoxCancel = 2, kBoxYes = 6, kBoxNo = 7 };

int messageBox(QWidget* owner, const std::string& text, const std::string& caption,
               BoxButtons buttons = BoxButtons::Ok);

// A box with OK alone that nobody waits for: it comes once `owner`'s window
// is on the screen and the event loop runs, never ahead of that window
// (while it is being built, or before the program's window is up). Notices
// for one owner come in the order they were given.
void noticeWhenShown(QWidget* owner, const std::string& text, const std::string& caption);

// When set, asked instead of showing a box; returns the answer.
extern std::function<int(QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons)>
    gMessageBoxHook;

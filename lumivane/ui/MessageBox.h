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

// When set, asked instead of showing a box; returns the answer.
extern std::function<int(const std::string& text, const std::string& caption, BoxButtons buttons)> gMessageBoxHook;

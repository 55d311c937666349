#pragma once

class Form1;

// What the main window's buttons, drops and closing start: the answers to its signals.
namespace MainWindowActions {

// Answers the signals of `main`.
void connectTo(Form1& main);
// Answers the signals of every main window from now on, as it is created.
void answerEveryMainWindow();

}  // namespace MainWindowActions

#pragma once

// Complete types: the window's code and its tests use these controls as the
// Qt widgets they are.
#include "ui/ElidedLabel.h"
#include "ui/ElidedPopUpMenu.h"

class Canvas;
class DisclosureTriangle;
class FindBar;
class ProgressWheel;
class SendStrip;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class SessionTextArea;

// The controls of one terminal window, named as the window's code names them.
// Each control's objectName is its member name.
struct TerminalWindowControls {
    QStackedWidget *PagePanel1 = nullptr;
    ElidedPopUpMenu *SerialDevicePopUpMenu = nullptr;
    QLabel *SerialPortText = nullptr;
    SessionTextArea *ConnectionLogTextArea = nullptr;
    QLabel *Panel1TopText = nullptr;
    ProgressWheel *ConnectingProgressWheel = nullptr;
    QLabel *ShowHideDetailsText = nullptr;
    DisclosureTriangle *DisclosureTriangle1 = nullptr;
    QComboBox *BaudRatePopUpMenu = nullptr;
    QLabel *BaudRateText = nullptr;
    QPushButton *ChooseManuallyButton = nullptr;
    SessionTextArea *SessionLogTextArea = nullptr;
    QLineEdit *CommandField = nullptr;
    // Hidden until Find is chosen; then the session area gives up its height.
    FindBar *SessionFindBar = nullptr;
    // Hidden until something is sent from a file or lines are pasted; in the find bar's place,
    // which then moves up above it.
    SendStrip *SessionSendStrip = nullptr;
    QLabel *InvalidSerialPortText = nullptr;
    Canvas *CautionIconCanvas = nullptr;
    QCheckBox *CarriageReturnCheckbox = nullptr;
    Canvas *ButtonStripCanvas = nullptr;
    QPushButton *ContinueButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *SendFileButton = nullptr;
    QPushButton *SaveLogButton = nullptr;
    QPushButton *SendETXCommandButton = nullptr;
    QPushButton *ClearLogButton = nullptr;
    QPushButton *SendLFCommandButton = nullptr;
    QPushButton *SendCRCommandButton = nullptr;
    Canvas *IntroTextCanvas = nullptr;
    ElidedLabel *IntroText = nullptr;
};

// Builds every control on content (the window's content area, 860 x 584) with
// its place, anchoring, texts, fonts, colours and tab order. Connects nothing.
void buildTerminalWindowControls(TerminalWindowControls &controls, QWidget *content);

#pragma once

#include "core/prefs/SendPacing.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The settings of Send File Line by Line. It is shown without holding up the window
// (open(), modal to its window only), so a test finds it by name and fills it in.
class PacingDialog : public QDialog {
    Q_OBJECT

public:
    explicit PacingDialog(const SendPacing &pacing, QWidget *parent = nullptr);

    // The settings as the controls show them.
    SendPacing pacing() const;

    // OK keeps the dialog open, saying why, while the regular expression is broken.
    void accept() override;

    QRadioButton *WaitForPromptRadio = nullptr;
    QRadioButton *FixedDelaysRadio = nullptr;
    QSpinBox *LineTimeoutField = nullptr;
    QLineEdit *ErrorPatternField = nullptr;
    QCheckBox *RegularExpressionCheckbox = nullptr;
    QCheckBox *SkipEmptyLinesCheckbox = nullptr;
    QCheckBox *SkipCommentLinesCheckbox = nullptr;
    QLineEdit *CommentMarkerField = nullptr;
    QSpinBox *LineDelayField = nullptr;
    QSpinBox *CharacterDelayField = nullptr;
    QLabel *PacingProblemText = nullptr;
    QDialogButtonBox *PacingButtons = nullptr;

private:
    void followChoices();
};

/*
 * Builds the pacing settings dialog from a SendPacing and reads the controls back into one through
 * pacing(). followChoices() enables the timeout and the comment marker only while the choices they
 * depend on are on. accept() checks the error pattern through PacedLines::errorPatternProblem and
 * keeps the dialog open, with the reason shown, while that check reports a problem.
 */
#include "ui/PacingDialog.h"

#include "core/session/PacedLines.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so a control can be created and named in one
// expression.
template <typename Control> Control *named(Control *control, const char *name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// The range also limits the values loaded later: QSpinBox::setValue clamps, so a saved timeout of
// 0 is shown as 1.
QSpinBox *numberField(const char *name, int lowest, int highest, const QString &suffix) {
    auto *field = named(new QSpinBox, name);
    field->setRange(lowest, highest);
    field->setSuffix(suffix);
    return field;
}

// The holder has no parent until it is added to a layout or form row, which then gives it one. The
// trailing stretch keeps the controls at their natural width on the left.
QWidget *row(std::initializer_list<QWidget *> controls) {
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *control : controls)
        layout->addWidget(control);
    layout->addStretch();
    return holder;
}

} // namespace

PacingDialog::PacingDialog(const SendPacing &pacing, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PacingDialog"));
    setWindowTitle(QStringLiteral("Pacing"));

    WaitForPromptRadio =
        named(new QRadioButton(QStringLiteral("Send each line when the device has echoed the last "
                                              "one and shown its prompt")),
              "WaitForPromptRadio");
    FixedDelaysRadio = named(
        new QRadioButton(QStringLiteral("Send with fixed delays only (a device without a prompt)")),
        "FixedDelaysRadio");
    // The timeout starts at 1 second, so it can't be set to zero here.
    LineTimeoutField = numberField("LineTimeoutField", 1, SendPacing::kLongestTimeoutSeconds,
                                   QStringLiteral(" s"));
    ErrorPatternField = named(new QLineEdit, "ErrorPatternField");
    ErrorPatternField->setPlaceholderText(QStringLiteral("none, e.g. ERR"));
    ErrorPatternField->setMinimumWidth(160);
    RegularExpressionCheckbox =
        named(new QCheckBox(QStringLiteral("Regular expression")), "RegularExpressionCheckbox");
    SkipEmptyLinesCheckbox =
        named(new QCheckBox(QStringLiteral("Skip empty lines")), "SkipEmptyLinesCheckbox");
    SkipCommentLinesCheckbox = named(new QCheckBox(QStringLiteral("Skip lines starting with")),
                                     "SkipCommentLinesCheckbox");
    CommentMarkerField = named(new QLineEdit, "CommentMarkerField");
    CommentMarkerField->setMaximumWidth(60);
    CommentMarkerField->setAccessibleName(QStringLiteral("Comment marker"));
    // Both delays can be 0, which means no delay.
    LineDelayField =
        numberField("LineDelayField", 0, SendPacing::kLongestDelayMs, QStringLiteral(" ms"));
    CharacterDelayField =
        numberField("CharacterDelayField", 0, SendPacing::kLongestDelayMs, QStringLiteral(" ms"));
    PacingProblemText = named(new QLabel, "PacingProblemText");
    PacingProblemText->setTextFormat(Qt::PlainText);
    PacingProblemText->setWordWrap(true);
    PacingProblemText->hide();
    PacingButtons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel),
                          "PacingButtons");

    // Created without a parent; addLayout below makes it part of the dialog's layout.
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Stop and ask when no prompt comes within:"), LineTimeoutField);
    form->addRow(QStringLiteral("Stop at a reply that contains:"),
                 row({ErrorPatternField, RegularExpressionCheckbox}));
    form->addRow(QStringLiteral("Delay after each line:"), LineDelayField);
    form->addRow(QStringLiteral("Delay after each character:"), CharacterDelayField);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WaitForPromptRadio);
    layout->addWidget(FixedDelaysRadio);
    layout->addLayout(form);
    layout->addWidget(SkipEmptyLinesCheckbox);
    layout->addWidget(row({SkipCommentLinesCheckbox, CommentMarkerField}));
    layout->addWidget(PacingProblemText);
    layout->addWidget(PacingButtons);

    // Both radios are set explicitly, so exactly one is checked whatever the two started as.
    WaitForPromptRadio->setChecked(pacing.waitForPrompt);
    FixedDelaysRadio->setChecked(!pacing.waitForPrompt);
    LineTimeoutField->setValue(pacing.lineTimeoutSeconds);
    ErrorPatternField->setText(pacing.errorPattern);
    RegularExpressionCheckbox->setChecked(pacing.errorPatternIsRegularExpression);
    SkipEmptyLinesCheckbox->setChecked(pacing.skipEmptyLines);
    SkipCommentLinesCheckbox->setChecked(pacing.skipCommentLines);
    CommentMarkerField->setText(pacing.commentMarker);
    LineDelayField->setValue(pacing.lineDelayMs);
    CharacterDelayField->setValue(pacing.characterDelayMs);

    connect(PacingButtons, &QDialogButtonBox::accepted, this, &PacingDialog::accept);
    connect(PacingButtons, &QDialogButtonBox::rejected, this, &PacingDialog::reject);
    // Only one radio is connected: because the pair is exclusive, switching to fixed delays also
    // toggles this one.
    connect(WaitForPromptRadio, &QRadioButton::toggled, this, &PacingDialog::followChoices);
    connect(SkipCommentLinesCheckbox, &QCheckBox::toggled, this, &PacingDialog::followChoices);
    // The setChecked calls above ran before these connections, so the starting enabled states have
    // to be set here once.
    followChoices();
}

void PacingDialog::followChoices() {
    // The time limit belongs to the prompt; a marker only counts while comments are skipped.
    LineTimeoutField->setEnabled(WaitForPromptRadio->isChecked());
    CommentMarkerField->setEnabled(SkipCommentLinesCheckbox->isChecked());
}

SendPacing PacingDialog::pacing() const {
    SendPacing pacing;
    pacing.waitForPrompt = WaitForPromptRadio->isChecked();
    // Read whether or not the field is enabled, so a setting kept for the other mode is not lost.
    pacing.lineTimeoutSeconds = LineTimeoutField->value();
    pacing.errorPattern = ErrorPatternField->text();
    pacing.errorPatternIsRegularExpression = RegularExpressionCheckbox->isChecked();
    pacing.skipEmptyLines = SkipEmptyLinesCheckbox->isChecked();
    pacing.skipCommentLines = SkipCommentLinesCheckbox->isChecked();
    // Only the marker is trimmed; the error pattern is kept exactly as typed.
    pacing.commentMarker = CommentMarkerField->text().trimmed();
    pacing.lineDelayMs = LineDelayField->value();
    pacing.characterDelayMs = CharacterDelayField->value();
    return pacing;
}

void PacingDialog::accept() {
    // Checks the settings as the controls show them now; an empty string means the pattern can be
    // used.
    const QString problem = PacedLines::errorPatternProblem(pacing());
    if (!problem.isEmpty()) {
        PacingProblemText->setText(QStringLiteral("The regular expression cannot be used: ") +
                                   problem);
        PacingProblemText->show();
        ErrorPatternField->setFocus();
        // Returning without QDialog::accept keeps the dialog open and emits neither accepted nor
        // finished.
        return;
    }
    QDialog::accept();
}

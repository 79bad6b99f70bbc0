/*
 * The preferences record, its property list, and the loading and saving that walk that list. The
 * constructor fills the list, with the record's own properties first and the pacing properties
 * after them. loadPreferences() sets the defaults, then assigns each property the file's value
 * when the file has one. savePreferences() writes one heading line and then a "name = value" line
 * for each property, in the list's order. The command and port histories are owned here, and their
 * files lie in the same folder.
 */
#include "core/prefs/Preferences.h"

#include "core/Dialogs.h"
#include "core/KeyboardState.h"
#include "core/modules/AppVersion.h"
#include "core/modules/GeneralModule.h"
#include "core/modules/UtilitiesModule.h"
#include "core/prefs/CommandHistoryFile.h"
#include "core/prefs/CommandHistoryStore.h"
#include "core/prefs/NetworkPortHistory.h"
#include "core/prefs/PreferencesFile.h"
#include "core/prefs/PreferencesModule.h"
#include "core/serial/BaudRateTable.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <utility>

namespace {

// A switch as the file spells it; any other text leaves it as it was.
PreferenceProperty switchProperty(const QString &name, bool Preferences::*member) {
    // Only "true" or "false" is read, in any letter case; "yes" or "1" leaves the switch as it
    // was.
    return {name,
            [member](const Preferences &record) {
                return record.*member ? QStringLiteral("true") : QStringLiteral("false");
            },
            [member](Preferences &record, const QString &text) {
                if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    record.*member = true;
                else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                    record.*member = false;
            }};
}

// Shared by the two ways loading ends on the defaults.
void addDefaultsLoadedToDebugLog() {
    GeneralModule::addMessageToDebugLog(
        QStringLiteral("The default preferences have been loaded."));
}

} // namespace

// The history paths are built from m_folder, which is declared and so initialised before both
// histories; an empty network ports file name gives an empty path, so ports are kept for the run
// only.
Preferences::Preferences(const KeptFileNames &names, Dialogs *dialogs, KeyboardState *keyboard,
                         const QString &folder)
    : m_names(names), m_dialogs(dialogs), m_keyboard(keyboard),
      m_folder(folder.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   : folder),
      m_commandHistory(std::make_unique<CommandHistoryStore>(
          QDir(m_folder).filePath(names.commandHistoryFileName),
          CommandHistoryFile::heading(names.applicationName))),
      m_networkPorts(std::make_unique<NetworkPortHistory>(
          names.networkPortsFileName.isEmpty()
              ? QString()
              : QDir(m_folder).filePath(names.networkPortsFileName),
          names.applicationName)) {
    // If building the list throws, the list is left empty, so nothing is loaded or saved but the
    // heading line.
    try {
        _preferencesClassIntrospectionProperties = {
            {QStringLiteral("SerialDeviceName"),
             [](const Preferences &record) { return record.SerialDeviceName; },
             [](Preferences &record, const QString &text) { record.SerialDeviceName = text; }},
            {QStringLiteral("baudRate"),
             [](const Preferences &record) { return QString::number(record.baudRate); },
             [](Preferences &record, const QString &text) {
                 // A number that is no line speed (96, 0, -5: a typing slip, a damaged file)
                 // would be set on the port and saved back at every quit; the default is
                 // used instead, and saved in its place.
                 const auto rate = PreferencesModule::leadingInteger(text);
                 // codeForRate gives a negative result for a rate the table lacks; "9600 baud"
                 // reads as 9600 and is accepted.
                 if (rate && BaudRateTable::codeForRate(*rate) >= 0)
                     record.baudRate = *rate;
             }},
            switchProperty(QStringLiteral("showTimes"), &Preferences::showTimes),
            {QStringLiteral("timeFormat"),
             [](const Preferences &record) { return ArrivalTimeFormats::name(record.timeFormat); },
             [](Preferences &record, const QString &text) {
                 // A format name that fromName does not know keeps the format already set.
                 if (const auto format = ArrivalTimeFormats::fromName(text))
                     record.timeFormat = *format;
             }},
            switchProperty(QStringLiteral("logArrivalTimes"), &Preferences::logArrivalTimes),
        };
        // The pacing keys come after the five above, so they are written after them.
        _preferencesClassIntrospectionProperties += SendPacing::preferenceProperties();
    } catch (...) {
        _preferencesClassIntrospectionProperties.clear();
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an error occurred at Preferences Constructor."));
    }
}

Preferences::~Preferences() = default;

void Preferences::loadPreferences() {
    try {
        // The defaults come first, so a property that the file lacks or gives an unusable value
        // keeps its default.
        loadDefaultPreferences(false);

        // The dialog is offered only while Control and Shift are both held as loading starts.
        if (userChoosesDefaults()) {
            prepareLoadedPreferencePropertyValuesForUsage();
            addDefaultsLoadedToDebugLog();
            return;
        }

        // A missing or unreadable file loads the defaults; it is not created until
        // savePreferences.
        const std::optional<QStringList> lines = PreferencesFile::readLines(filePath());
        if (!lines) {
            prepareLoadedPreferencePropertyValuesForUsage();
            addDefaultsLoadedToDebugLog();
            return;
        }

        // The whole file is split into key and value pairs up front, so each property can search
        // them all.
        QList<std::pair<QString, QString>> pairs;
        for (const QString &line : *lines)
            pairs.append({UtilitiesModule::keyOf(line), UtilitiesModule::valueOf(line)});

        // Each property takes the first pair whose key matches its name in any letter case, so a
        // later duplicate key is ignored. Pairs that match no property are ignored too.
        for (const PreferenceProperty &property :
             std::as_const(_preferencesClassIntrospectionProperties)) {
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                if (pairs.at(i).first.compare(property.name, Qt::CaseInsensitive) == 0) {
                    property.assignValueText(*this, pairs.at(i).second);
                    // A matched pair is removed, so later properties search fewer pairs.
                    pairs.removeAt(i);
                    break;
                }
            }
        }

        // Called on every way out of a load, so the working form is prepared whether the values
        // came from the defaults or the file.
        prepareLoadedPreferencePropertyValuesForUsage();
        GeneralModule::addMessageToDebugLog(QStringLiteral("The preferences have been loaded."));
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an error occurred at LoadPreferences."));
    }
}

void Preferences::savePreferences() {
    const QString failureText =
        QStringLiteral("Sorry, but an error occurred at preferences.savePreferences.");
    try {
        // Runs before fileContent reads the values.
        preparePreferencePropertiesForSaving();
        QString why;
        // The reason goes only to the diagnostics log; the user is shown the general failure text.
        if (!PreferencesFile::replaceFileContent(filePath(), fileContent(), &why)) {
            qCDebug(lcDiagnostics).noquote() << "preferences not saved:" << why;
            UtilitiesModule::displayDebugMessage(failureText);
            return;
        }
        GeneralModule::addMessageToDebugLog(QStringLiteral("The preferences have been saved."));
    } catch (...) {
        UtilitiesModule::displayDebugMessage(failureText);
    }
}

// loadPreferences passes false and calls the hook itself once, after the file's values have been
// assigned.
void Preferences::loadDefaultPreferences(bool callLoadedValuesHook) {
    try {
        baudRate = kDefaultBaudRate;
        SerialDeviceName.clear();
        // A fresh SendPacing brings back every pacing default at once.
        pacing = SendPacing();
        showTimes = false;
        timeFormat = ArrivalTimeFormat::TimeOfDay;
        logArrivalTimes = false;
        if (callLoadedValuesHook)
            prepareLoadedPreferencePropertyValuesForUsage();
    } catch (...) {
        UtilitiesModule::displayDebugMessage(
            QStringLiteral("Sorry, but an error occurred at LoadDefaultPreferences."));
    }
}

// The two hooks are where a property whose stored form differs from its working form would
// be converted; the present properties are stored as they are used.
void Preferences::preparePreferencePropertiesForSaving() {}

void Preferences::prepareLoadedPreferencePropertyValuesForUsage() {}

// Joined with '/' directly; the file name is used as KeptFileNames gives it.
QString Preferences::filePath() const {
    return m_folder + QLatin1Char('/') + m_names.preferencesFileName;
}

bool Preferences::userChoosesDefaults() const {
    // Without a dialog service or keyboard state there is no offer at all, and the file is loaded
    // as usual.
    if (!m_dialogs || !m_keyboard || !m_keyboard->controlDown() || !m_keyboard->shiftDown())
        return false;
    MessageDialogRequest request;
    request.icon = MessageDialogRequest::Icon::Caution;
    request.message = QStringLiteral("Do you want restore the default Preferences?");
    request.explanation = QStringLiteral(
        "If you restore the default preferences, your current settings will be lost. ");
    request.actionCaption = QStringLiteral("Restore");
    request.cancelVisible = true;
    // Only the Action button restores the defaults; cancelling loads the file.
    return m_dialogs->showMessageDialog(request) == DialogButton::Action;
}

// The first line holds the application name, the version and the build date. The date is in the
// current locale's long format, so the line can differ between machines. Every later line looks
// like "baudRate = 9600".
QByteArray Preferences::fileContent() const {
    const QString buildDate =
        QLocale().toString(AppVersion::BuildDateTime().date(), QLocale::LongFormat);
    QString text = m_names.applicationName + QLatin1Char(' ') + AppVersion::Version() +
                   QStringLiteral(": ") + buildDate + QLatin1Char('\n');
    for (const PreferenceProperty &property :
         std::as_const(_preferencesClassIntrospectionProperties))
        text +=
            property.name + QStringLiteral(" = ") + property.valueText(*this) + QLatin1Char('\n');
    return text.toUtf8();
}

#pragma once

#include "core/prefs/ArrivalTimeFormat.h"
#include "core/prefs/KeptFileNames.h"
#include "core/prefs/PreferenceProperty.h"
#include "core/prefs/SendPacing.h"

#include <QList>
#include <QString>

#include <memory>

class CommandHistoryStore;
class NetworkPortHistory;
class Dialogs;
class KeyboardState;

// The settings kept between runs. Loading and saving walk the record's property list, so a
// property listed there is stored with no other change. The application holds one record
// and hands it to its windows.
class Preferences {
public:
    // names gives the files' names and their first lines; folder is where they lie, empty
    // meaning the user's configuration folder. Without dialogs or keyboard there is no offer
    // to restore the defaults.
    explicit Preferences(const KeptFileNames &names, Dialogs *dialogs = nullptr,
                         KeyboardState *keyboard = nullptr, const QString &folder = QString());
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // The file's values, or the defaults when there is no readable file or the user holds
    // Control and Shift and chooses to restore them.
    void loadPreferences();
    // Writes the file; it changes only if the whole new content reached the disk.
    void savePreferences();
    void loadDefaultPreferences(bool callLoadedValuesHook);
    void preparePreferencePropertiesForSaving();
    void prepareLoadedPreferencePropertyValuesForUsage();

    // The preferences file in the folder.
    QString filePath() const;
    // The folder the preferences file lies in; other files kept between runs go beside it.
    QString folder() const { return m_folder; }
    // The sent commands of every port, kept in their own file in the folder.
    CommandHistoryStore &commandHistory() { return *m_commandHistory; }
    // The network ports used last, kept in their own file in the folder.
    NetworkPortHistory &networkPorts() { return *m_networkPorts; }

    QString SerialDeviceName;
    qint64 baudRate = kDefaultBaudRate;
    // How Send File Line by Line paces the lines; its keys follow the two above.
    SendPacing pacing;
    // The arrival times: shown beside the session text, in which format, and written beside a
    // live log.
    bool showTimes = false;
    ArrivalTimeFormat timeFormat = ArrivalTimeFormat::TimeOfDay;
    bool logArrivalTimes = false;

    static constexpr qint64 kDefaultBaudRate = 1200;

    // The persistent properties in the order the file lists them; the constructor fills it.
    QList<PreferenceProperty> _preferencesClassIntrospectionProperties;

private:
    bool userChoosesDefaults() const;
    QByteArray fileContent() const;

    const KeptFileNames m_names;
    Dialogs *m_dialogs;
    KeyboardState *m_keyboard;
    QString m_folder;
    std::unique_ptr<CommandHistoryStore> m_commandHistory;
    std::unique_ptr<NetworkPortHistory> m_networkPorts;
};

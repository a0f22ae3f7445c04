<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ComponentPage</name>
    <message>
        <source>Uninstall Components</source>
        <translation>Komponenten deinstallieren</translation>
    </message>
    <message>
        <source>Select Components</source>
        <translation>Komponenten auswählen</translation>
    </message>
    <message>
        <source>Click &lt;a href=&apos;%1&apos;&gt;here&lt;/a&gt; if you do not see your host.</source>
        <translation>Klicken Sie &lt;a href=&apos;%1&apos;&gt;hier&lt;/a&gt;, wenn Ihr Host nicht aufgeführt ist.</translation>
    </message>
    <message>
        <source>Total Install Size: %1 MB</source>
        <translation>Gesamte Installationsgröße: %1 MB</translation>
    </message>
</context>
<context>
    <name>CopyFileEvent</name>
    <message>
        <source>Copying file %1...</source>
        <translation>Datei %1 wird kopiert …</translation>
    </message>
    <message>
        <source>file not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Removing file %1...</source>
        <translation>Datei %1 wird entfernt …</translation>
    </message>
</context>
<context>
    <name>CreateFolderEvent</name>
    <message>
        <source>Creating folder %1...</source>
        <translation>Ordner %1 wird angelegt …</translation>
    </message>
    <message>
        <source>Removing folder %1...</source>
        <translation>Ordner %1 wird entfernt …</translation>
    </message>
</context>
<context>
    <name>CreateLinkEvent</name>
    <message>
        <source>Creating link %1...</source>
        <translation>Verknüpfung %1 wird angelegt …</translation>
    </message>
    <message>
        <source>file not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Removing link %1...</source>
        <translation>Verknüpfung %1 wird entfernt …</translation>
    </message>
</context>
<context>
    <name>DeleteLinkEvent</name>
    <message>
        <source>Deleting link %1...</source>
        <translation>Verknüpfung %1 wird gelöscht …</translation>
    </message>
</context>
<context>
    <name>DonePage</name>
    <message>
        <source>%1 was removed.</source>
        <translation>%1 wurde entfernt.</translation>
    </message>
    <message>
        <source>The install changes are finished.</source>
        <translation>Die Änderungen der Installation sind abgeschlossen.</translation>
    </message>
    <message>
        <source>%1 (in part)</source>
        <extracomment>a package whose run was stopped half-way</extracomment>
        <translation>%1 (zum Teil)</translation>
    </message>
    <message>
        <source>The uninstall was cancelled.</source>
        <translation>Die Deinstallation wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The install was cancelled.</source>
        <translation>Die Installation wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Nothing of %1 is installed.</source>
        <translation>Von %1 ist nichts installiert.</translation>
    </message>
    <message>
        <source>These stayed installed:
%1</source>
        <translation>Diese Pakete bleiben installiert:
%1</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>The uninstall finished with failures; see the log.</source>
        <translation>Die Deinstallation wurde mit Fehlern beendet; siehe das Protokoll.</translation>
    </message>
    <message>
        <source>The update finished with failures; see the log.</source>
        <translation>Die Aktualisierung wurde mit Fehlern beendet; siehe das Protokoll.</translation>
    </message>
    <message>
        <source>The installation finished with failures; see the log.</source>
        <translation>Die Installation wurde mit Fehlern beendet; siehe das Protokoll.</translation>
    </message>
    <message>
        <source>First failure: %1</source>
        <extracomment>the first failure of the run, as its log has it</extracomment>
        <translation>Erster Fehler: %1</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>EventContext</name>
    <message>
        <source>The source path is empty.</source>
        <translation>Der Quellpfad ist leer.</translation>
    </message>
    <message>
        <source>The path &quot;%1&quot; is not absolute.</source>
        <translation>Der Pfad „%1“ ist nicht absolut.</translation>
    </message>
    <message>
        <source>The path &quot;%1&quot; uses the variable $(%2), which has no value.</source>
        <translation>Der Pfad „%1“ verwendet die Variable $(%2), die keinen Wert hat.</translation>
    </message>
</context>
<context>
    <name>InstallPage</name>
    <message>
        <source>Ready to make changes</source>
        <translation>Bereit für die Änderungen</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Uninstall Summary</source>
        <translation>Übersicht der Deinstallation</translation>
    </message>
    <message>
        <source>Installation Summary</source>
        <translation>Übersicht der Installation</translation>
    </message>
    <message>
        <source>Remove: %1</source>
        <extracomment>uninstall: &lt;package&gt; summary</extracomment>
        <translation>Entfernen: %1</translation>
    </message>
    <message>
        <source>Install: %1</source>
        <extracomment>install: &lt;package&gt; summary</extracomment>
        <translation>Installieren: %1</translation>
    </message>
    <message>
        <source>No changes required</source>
        <translation>Keine Änderungen nötig</translation>
    </message>
    <message>
        <source>Stop the uninstall?</source>
        <translation>Deinstallation anhalten?</translation>
    </message>
    <message>
        <source>Stop the install?</source>
        <translation>Installation anhalten?</translation>
    </message>
    <message>
        <source>Stop the uninstall after the change in hand? What is removed by then stays removed, and the rest stays installed.</source>
        <translation>Die Deinstallation nach der laufenden Änderung anhalten? Was bis dahin entfernt ist, bleibt entfernt, und der Rest bleibt installiert.</translation>
    </message>
    <message>
        <source>Stop the install after the change in hand? What is installed by then stays installed, and can be removed later.</source>
        <translation>Die Installation nach der laufenden Änderung anhalten? Was bis dahin installiert ist, bleibt installiert und kann später entfernt werden.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Removing Package: %1</source>
        <extracomment>status</extracomment>
        <translation>Paket wird entfernt: %1</translation>
    </message>
    <message>
        <source>Installing Package: %1</source>
        <extracomment>status</extracomment>
        <translation>Paket wird installiert: %1</translation>
    </message>
    <message>
        <source>Stop the install after the change in hand? Everything it has changed is then put back as it was.</source>
        <translation>Die Installation nach der laufenden Änderung anhalten? Alles, was sie bis dahin geändert hat, wird dann wiederhergestellt, wie es war.</translation>
    </message>
</context>
<context>
    <name>Installer</name>
    <message>
        <source>1 failure; see %1</source>
        <translation>1 Fehler; siehe %1</translation>
    </message>
    <message>
        <source>%1 failures; see %2</source>
        <translation>%1 Fehler; siehe %2</translation>
    </message>
    <message>
        <source>Nothing was changed; see %1</source>
        <translation>Es wurde nichts geändert; siehe %1</translation>
    </message>
    <message>
        <source>Cancelled; see %1</source>
        <translation>Abgebrochen; siehe %1</translation>
    </message>
    <message>
        <source>Could not open %1</source>
        <translation>%1 konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>%1: %2 of %3 events (%4%)</source>
        <translation>%1: %2 von %3 Schritten (%4 %)</translation>
    </message>
    <message>
        <source>The record of the installed product cannot be read: %1
%2
Nothing was changed. Repair or remove the record, then start again.</source>
        <translation>Der Eintrag des installierten Produkts kann nicht gelesen werden: %1
%2
Es wurde nichts geändert. Reparieren oder entfernen Sie den Eintrag und starten Sie dann erneut.</translation>
    </message>
    <message>
        <source>The record is a symbolic link.</source>
        <translation>Der Eintrag ist eine symbolische Verknüpfung.</translation>
    </message>
    <message>
        <source>The file cannot be opened.</source>
        <translation>Die Datei kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Could not write the record %1</source>
        <translation>Der Eintrag %1 konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>ERROR: UNKNOWN EXCEPTION</source>
        <translatorcomment>Written to the log, which scripts read: kept as written.</translatorcomment>
        <translation>ERROR: UNKNOWN EXCEPTION</translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translatorcomment>Written to the log, which scripts read: kept as written.</translatorcomment>
        <translation>ERROR: %1</translation>
    </message>
    <message>
        <source>The product has no company or no id: its record could not be told from another product&apos;s.</source>
        <translation>Das Produkt hat keine Firma oder keine Kennung: sein Eintrag wäre von dem eines anderen Produkts nicht zu unterscheiden.</translation>
    </message>
    <message>
        <source>Administrator rights were refused.</source>
        <translation>Administratorrechte wurden verweigert.</translation>
    </message>
    <message>
        <source>Could not make a private folder in %1: %2</source>
        <translation>Konnte in %1 keinen privaten Ordner anlegen: %2</translation>
    </message>
    <message>
        <source>-jobs takes a number from 1 to %1, not &quot;%2&quot;.</source>
        <translation>-jobs nimmt eine Zahl von 1 bis %1, nicht &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Done; see %1</source>
        <translation>Fertig; siehe %1</translation>
    </message>
    <message>
        <source>Could not write the log %1 or one beside it: %2</source>
        <translation>Konnte weder das Protokoll %1 noch eines daneben schreiben: %2</translation>
    </message>
    <message>
        <source>Could not write the log %1 (%2); writing it to %3</source>
        <translation>Konnte das Protokoll %1 nicht schreiben (%2); es wird nach %3 geschrieben</translation>
    </message>
    <message>
        <source>The disk reported a failed write of the files placed.</source>
        <translation>Die Festplatte meldete einen fehlgeschlagenen Schreibvorgang der abgelegten Dateien.</translation>
    </message>
    <message>
        <source>The record kept changing while it was read.</source>
        <translation>Der Eintrag hat sich beim Lesen immer wieder geändert.</translation>
    </message>
    <message>
        <source>Another run of %1 is in progress (pid %2).</source>
        <translation>Ein anderer Lauf von %1 ist im Gange (pid %2).</translation>
    </message>
    <message>
        <source>Could not lock the record&apos;s folder: %1</source>
        <translation>Der Ordner des Eintrags konnte nicht gesperrt werden: %1</translation>
    </message>
    <message>
        <source>another run is writing it</source>
        <translation>ein anderer Lauf schreibt es</translation>
    </message>
    <message>
        <source>%1 may have been changed by another user.</source>
        <translation>%1 kann von einem anderen Benutzer geändert worden sein.</translation>
    </message>
    <message>
        <source>The disk reported a failed write of the files in %1.</source>
        <translation>Die Festplatte meldete einen fehlgeschlagenen Schreibvorgang der Dateien in %1.</translation>
    </message>
    <message>
        <source>The update was cancelled; the previous state was restored.</source>
        <translation>Die Aktualisierung wurde abgebrochen; der vorherige Zustand wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>The installation was cancelled; the previous state was restored.</source>
        <translation>Die Installation wurde abgebrochen; der vorherige Zustand wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>The update failed; the previous state was restored.</source>
        <translation>Die Aktualisierung ist fehlgeschlagen; der vorherige Zustand wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>The installation failed; the previous state was restored.</source>
        <translation>Die Installation ist fehlgeschlagen; der vorherige Zustand wurde wiederhergestellt.</translation>
    </message>
    <message>
        <source>Could not put back %1: %2</source>
        <translation>Konnte %1 nicht wiederherstellen: %2</translation>
    </message>
    <message>
        <source>Could not write the journal of the run in %1: %2</source>
        <translation>Konnte das Journal des Laufs in %1 nicht schreiben: %2</translation>
    </message>
    <message>
        <source>The journal of an interrupted run cannot be read: %1
%2
Nothing was changed. Repair or remove the journal, then start again.</source>
        <translation>Das Journal eines unterbrochenen Laufs kann nicht gelesen werden: %1
%2
Es wurde nichts geändert. Reparieren oder entfernen Sie das Journal und starten Sie dann erneut.</translation>
    </message>
    <message>
        <source>The journal is damaged.</source>
        <translation>Das Journal ist beschädigt.</translation>
    </message>
    <message>
        <source>Could not note the command in the journal.</source>
        <translation>Konnte den Befehl nicht im Journal vermerken.</translation>
    </message>
    <message>
        <source>Could not note in the journal that the run is done.</source>
        <translation>Konnte nicht im Journal vermerken, dass der Lauf beendet ist.</translation>
    </message>
    <message>
        <source>Could not delete %1: %2</source>
        <translation>Konnte %1 nicht löschen: %2</translation>
    </message>
    <message>
        <source>Not everything that the run changed could be put back; see the log.</source>
        <translation>Nicht alles, was der Lauf geändert hat, konnte wiederhergestellt werden; siehe das Protokoll.</translation>
    </message>
</context>
<context>
    <name>InstallerPage</name>
    <message>
        <source>Uninstall %1 v%2</source>
        <translation>%1 v%2 deinstallieren</translation>
    </message>
    <message>
        <source>Install %1 v%2</source>
        <translation>%1 v%2 installieren</translation>
    </message>
</context>
<context>
    <name>Package</name>
    <message>
        <source>Packages are nested more than %1 levels deep.</source>
        <translation>Die Pakete sind mehr als %1 Ebenen tief verschachtelt.</translation>
    </message>
</context>
<context>
    <name>PackageItem</name>
    <message>
        <source>Upgrade</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <extracomment>install size in megabytes</extracomment>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <extracomment>install size in kilobytes</extracomment>
        <translation>%1 KB</translation>
    </message>
</context>
<context>
    <name>RunEvent</name>
    <message>
        <source>Running command %1...</source>
        <translation>Befehl %1 wird ausgeführt …</translation>
    </message>
</context>
<context>
    <name>TextPage</name>
    <message>
        <source>Agree</source>
        <translation>Zustimmen</translation>
    </message>
    <message>
        <source>License Agreement</source>
        <translation>Lizenzvereinbarung</translation>
    </message>
</context>
<context>
    <name>Variables</name>
    <message>
        <source>The variables in &quot;%1&quot; refer to each other more than %2 levels deep.</source>
        <translation>Die Variablen in „%1“ verweisen mehr als %2 Ebenen tief aufeinander.</translation>
    </message>
    <message>
        <source>Expanding the variables in &quot;%1&quot; would add more than 1 MiB of text.</source>
        <translation>Das Einsetzen der Variablen in „%1“ würde mehr als 1 MiB Text hinzufügen.</translation>
    </message>
</context>
<context>
    <name>Wizard</name>
    <message>
        <source>Back</source>
        <extracomment>previous page</extracomment>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Next</source>
        <extracomment>next page</extracomment>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <extracomment>main title - page title</extracomment>
        <translation>%1 - %2</translation>
    </message>
</context>
<context>
    <name>WizardPage</name>
    <message>
        <source>Finish</source>
        <translation>Fertigstellen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
</context>
</TS>

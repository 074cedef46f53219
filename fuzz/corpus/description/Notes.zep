<?xml version="1.0" encoding="utf-8"?>
<widget name="Notes" version="1.0" author="Tessellar" minimumVersion="4.0">
  <window name="notesWindow" title="Notes" hOffset="230" vOffset="60" width="200" height="200"
          visible="true">
    <canvas name="paper" hOffset="0" vOffset="0" width="200" height="200"/>
    <textarea name="noteText" hOffset="14" vOffset="26" width="172" height="160"
              bgOpacity="0" color="#30302A" font="DejaVu Sans" size="13"
              editable="true" scrollbar="false" onKeyUp="scheduleSave();"
              onLoseFocus="saveNote();"/>
    <image name="pin" src="Resources/pin.png" hOffset="88" vOffset="2"/>
  </window>
  <preference name="paperColor" type="color" title="Paper colour" defaultValue="#FFF3A0"/>
  <preference name="noteFont" type="font" title="Font" defaultValue="DejaVu Sans"/>
  <timer name="saveTimer" interval="2" ticking="false" onTimerFired="saveNote();"/>
  <script src="Notes.js" charset="utf-8"/>
  <action trigger="onLoad">startNotes();</action>
  <action trigger="onPreferencesChanged">applyPreferences();</action>
  <action trigger="onUnload">saveNote();</action>
</widget>

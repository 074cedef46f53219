<?xml version="1.0" encoding="utf-8"?>
<widget name="Clock" version="1.0" author="Tessellar" minimumVersion="4.0">
  <window name="clockWindow" title="Clock" hOffset="40" vOffset="60" width="160" height="184"
          visible="true">
    <image name="face" src="Resources/face.png" hOffset="0" vOffset="0"/>
    <canvas name="hands" hOffset="0" vOffset="0" width="160" height="160"/>
    <text name="digits" data="" hOffset="80" vOffset="178" alignment="center"
          font="DejaVu Sans" size="13" color="#2E3A48"/>
  </window>
  <preference name="use24Hour" type="checkbox" title="Use 24-hour time" defaultValue="1"/>
  <preference name="showSeconds" type="checkbox" title="Show the second hand" defaultValue="1"/>
  <hotkey name="secondsKey" modifier="control+shift" key="S" onKeyDown="toggleSeconds();"/>
  <timer name="clockTimer" interval="1" ticking="true" onTimerFired="tick();"/>
  <script src="Clock.js" charset="utf-8"/>
  <action trigger="onLoad">tick();</action>
  <action trigger="onPreferencesChanged">tick();</action>
</widget>

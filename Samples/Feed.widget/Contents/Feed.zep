<?xml version="1.0" encoding="utf-8"?>
<widget name="Feed" version="1.0" author="Tessellar" minimumVersion="4.0">
  <window name="feedWindow" title="Feed Reader" hOffset="670" vOffset="60" width="240"
          height="220" visible="true">
    <image name="panel" src="Resources/panel.png" hOffset="0" vOffset="0"/>
    <image name="feedIcon" src="Resources/feed.png" hOffset="10" vOffset="10"/>
    <text name="feedTitle" data="Feed" hOffset="36" vOffset="25" width="190"
          truncation="end" font="DejaVu Sans" size="13" color="#2B2B2B"/>
    <frame name="itemFrame" hOffset="10" vOffset="38" width="208" height="172"
           vScrollBar="itemBar"/>
    <scrollbar name="itemBar" hOffset="220" vOffset="38" width="10" height="172"
               orientation="vertical" autoHide="true"/>
  </window>
  <preference name="feedURL" type="text" title="Feed address"
              defaultValue="https://example.com/feed.xml"/>
  <preference name="refreshMinutes" type="popup" title="Refresh every" defaultValue="30">
    <option>15 minutes</option>
    <optionValue>15</optionValue>
    <option>30 minutes</option>
    <optionValue>30</optionValue>
    <option>60 minutes</option>
    <optionValue>60</optionValue>
  </preference>
  <timer name="refreshTimer" interval="1800" ticking="true" onTimerFired="refresh();"/>
  <script src="Feed.js" charset="utf-8"/>
  <action trigger="onLoad">startFeed();</action>
  <action trigger="onPreferencesChanged">startFeed();</action>
</widget>

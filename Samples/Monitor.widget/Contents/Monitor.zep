<?xml version="1.0" encoding="utf-8"?>
<widget name="Monitor" version="1.0" author="Tessellar" minimumVersion="4.0">
  <window name="monitorWindow" title="System Monitor" hOffset="460" vOffset="60" width="180"
          height="150" visible="true">
    <image name="panel" src="Resources/panel.png" hOffset="0" vOffset="0"/>
    <canvas name="graph" hOffset="10" vOffset="10" width="160" height="80"/>
    <text name="cpuLabel" data="CPU" hOffset="12" vOffset="108" font="DejaVu Sans" size="11"
          color="#5FD38D"/>
    <text name="memoryLabel" data="Memory" hOffset="12" vOffset="124" font="DejaVu Sans" size="11"
          color="#5FA8E8"/>
    <text name="batteryLabel" data="Battery" hOffset="12" vOffset="140" font="DejaVu Sans"
          size="11" color="#E8C25F"/>
  </window>
  <timer name="sampleTimer" interval="1" ticking="true" onTimerFired="sample();"/>
  <script src="Monitor.js" charset="utf-8"/>
  <action trigger="onLoad">sample();</action>
</widget>

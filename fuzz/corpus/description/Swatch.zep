<?xml version="1.0" encoding="utf-8"?>
<widget minimumVersion="4.0" version="1.0">
  <window name="main" title="Swatch" width="120" height="80" hOffset="60" vOffset="80"
          visible="true">
    <image name="swatch" src="Resources/green.png" hOffset="0" vOffset="0"/>
  </window>
  <action trigger="onLoad">swatch.src = "Resources/red.png";</action>
</widget>

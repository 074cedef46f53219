<?xml version="1.0" encoding="utf-8"?>
<widget version="1.0" minimumVersion="4.0">
  <settings><setting name="debug" value="off"/></settings>
  <preference name="colour" type="popup" title="Colour" defaultValue="red"><option>red</option><option>blue</option></preference>
  <about-box><image>Resources/red.gif</image><about-text data="About" hOffset="4" vOffset="8"/></about-box>
  <window name="main" width="60" height="40" visible="true" shadow="true">
    <image name="pic" src="Resources/red.gif" hOffset="2" vOffset="2" opacity="200"/>
    <text name="label" data="Hello" size="12" color="#336699" hAlign="center"/>
    <textarea name="note" data="edit me" columns="10" lines="2"/>
    <frame name="box" width="20" height="20"><image src="Resources/none.png" missingSrc="Resources/red.gif"/></frame>
  </window>
  <timer name="tick" interval="0.5" ticking="false" onTimerFired="label.data = 'tick';"/>
  <hotkey name="k" key="F5" modifier="control" onKeyUp="label.data = 'key';"/>
  <action trigger="onLoad">
    pic.hOffset += 1; label.data = preferences.colour.value; var n = new Text(); n.data = "more"; main.appendChild(n);
  </action>
  <action trigger="onUnload">log("bye");</action>
</widget>

// The installer helper: carries out the plug-in's file, launch and restart
// commands with administrator rights. Started by the plug-in as the user, it
// runs "pkexec <itself> --serve" as a child that inherits its standard input
// and output, so the commands the plug-in has already written reach the
// privileged child; started as root it serves directly. Nothing is ever made
// set-user-id.
//
// The actions that reach outside the helper (the privilege prompt, opening a
// document in the user's session, restarting the computer) are given by the
// caller, so that tests run the same program with harmless stand-ins.
#pragma once

#include <string>
#include <vector>

struct AgentActions {
    // The program that runs another one as root after asking the user.
    std::string pkexecPath;
    // Opens one document in the asking user's session; "--" and the absolute
    // path follow these words.
    std::vector<std::string> opener;
    // Restarts the computer; success is exit status 0.
    std::vector<std::string> reboot;
    // Folder of the users' session folders ("<root>/<uid>/bus" is the bus).
    std::string runtimeRoot;
    // The only variables of the helper's environment that reach pkexec: the
    // display addresses an authentication dialog needs.
    std::vector<std::string> pkexecEnvironment;
};

// The shipped actions: the build's pkexec, "gio open", "systemctl reboot";
// DISPLAY, XAUTHORITY and WAYLAND_DISPLAY for pkexec.
AgentActions DefaultAgentActions();

// The whole run of the helper; returns the exit status (always 0).
int AgentMain(int argc, char** argv, const AgentActions& actions);

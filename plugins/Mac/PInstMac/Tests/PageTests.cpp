// Real pages in pinsthost against the plug-in file: the install page and the
// maker's signed script drive the plug-in's objects from JavaScript, over a
// loopback server that answers the status check and serves the packages.
// Each run has a home, configuration and cache of its own.
#include "SigningSupport.h"
#include "TestServer.h"

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one run of pinsthost left behind. `status` stays -1 when the command could not be started
// or did not exit by itself, so a test that wants 0 also catches a crash. `out` holds standard
// output and standard error mixed, the page's log lines among them.
struct PageRun {
    int status = -1;
    std::string out;
};

// SetUp lays out a folder tree, signs the inputs and fills fFiles, and the server then answers
// from that map. A test builds an address with PageURL, hands it to Run, and judges the outcome by
// the text in PageRun and by what lies in fWidgets. All paths hang off fRoot, so removing that one
// folder undoes a run.
class Pages : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pinstmac-pages-XXXXXX").string();
        // mkdtemp writes the real name over the XXXXXX in place, so `pattern` is the folder's path
        // only after this call. The folder is made for its owner alone, which PrivilegedPages
        // later has to widen.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fRoot = pattern;
        fHome = fRoot / "home";
        fWidgets = fHome / "Documents/Widgets";
        fs::create_directories(fWidgets);
        // Copies of what the page's browser runs and reads, where a user
        // other than the test's can reach them.
        fs::create_directories(fRoot / "bin");
        for (const char* key : {"maker.pem", "issuer.pem"}) {
            fs::copy_file(TestKeys::Get().Path(key), fRoot / "bin" / key);
            fs::permissions(fRoot / "bin" / key, fs::perms::others_read | fs::perms::group_read,
                            fs::perm_options::add);
        }
        fs::copy_file(PINSTHOST_PROGRAM, fRoot / "bin/pinsthost");
        fs::copy_file(PINSTMAC_PAGE_TEST_LIBRARY, fRoot / "bin/PInstMacPageTest.so");
        fs::copy_file(AGENT_PROGRAM, fRoot / "bin/PelmoInstallerAgent");
        // Kept for a look when asked, with the plug-in's log switched on.
        if (getenv("PINSTMAC_PAGES_KEEP"))
            WriteFile(fRoot / "etc/Pelmo Installer/DoLog", "");
        // $HOME is written literally here. Run sets HOME to fHome, which makes the Documents
        // folder named here the parent of fWidgets.
        WriteFile(fRoot / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        // The maker's list lets the loopback address in, by its number only.
        std::string list =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>Version</key><string>1</string>\n<key>Http</key><dict>\n"
            "<key>Order</key><array><string>allow</string></array>\n"
            "<key>allow</key><dict><key>Sites</key><array><string>127.0.0.1</string></array>"
            "</dict>\n</dict></dict></plist>\n";
        // The list goes into the signed-file wrapping, while the script further down is served as
        // the bare S/MIME text.
        WriteFile(fRoot / "config/Pelmo Installer/PSiteLock.signed.plist",
                  TestKeys::SignedFileText(TestKeys::Get().SignSMIME(list, Signer::kMaker)));

        fFiles["/status"] = "1\n";
        fFiles["/install.html"] = ReadFile(fs::path(PINSTMAC_PAGES_DIR) / "install.html");
        std::string script = ReadFile(fs::path(PINSTMAC_PAGES_DIR) / "install.js");
        fFiles["/install.js.signed"] = TestKeys::Get().SignSMIME(script, Signer::kMaker);
        std::string altered = fFiles["/install.js.signed"];
        // The search works on the signed text itself, so it relies on the script being readable
        // there and on it still using copyFile. If that word leaves install.js, SetUp stops here
        // instead of serving an unaltered script under the altered name.
        size_t at = altered.find("copyFile");
        ASSERT_NE(at, std::string::npos);
        // "copyFile" becomes "kopyFile": the length and the signature block stay as they were, so
        // only the check of the content can tell the two apart.
        altered[at] = 'k'; // one byte of the signed text
        fFiles["/altered.js.signed"] = altered;

        const std::vector<ZipEntry> widget = {{"My.widget/Contents/My.zep", "<widget/>"},
                                              {"My.widget/Contents/main.js", "go();\n"}};
        MakePackage(fRoot / "good.zip", widget, {});
        PackageOptions stranger;
        // Same entries as good.zip, so the signer is the one thing that can get this package
        // refused.
        stranger.signer = Signer::kStranger;
        MakePackage(fRoot / "stranger.zip", widget, stranger);
        // Both lists start from the good widget and gain one bad entry each. The signer is the
        // default one, so a refusal comes from the entry's name and not from the signature.
        std::vector<ZipEntry> climbing = widget, absolute = widget;
        climbing.push_back({"../escape.txt", "out"});
        // An absolute name inside fRoot: should the entry ever be written, it lands where the test
        // can find it and TearDown removes it.
        fAbsolute = fRoot / "absolute.txt";
        absolute.push_back({fAbsolute.string(), "out"});
        MakePackage(fRoot / "climbing.zip", climbing, {});
        MakePackage(fRoot / "absolute.zip", absolute, {});
        for (const char* name : {"good.zip", "stranger.zip", "climbing.zip", "absolute.zip"})
            fFiles[std::string("/") + name] = ReadFile(fRoot / name);

        // Started last, when fFiles is complete, because the handler reads the map through `this`
        // for each request.
        fServer = std::make_unique<TestServer>([this](const ServerRequest& request) {
            ServerResponse response;
            // "/install.html?package=good.zip" is looked up as "/install.html". Without a question
            // mark, find gives npos and substr keeps the whole path.
            std::string path = request.path.substr(0, request.path.find('?'));
            auto it = fFiles.find(path);
            if (it == fFiles.end()) {
                response.status = 404;
                response.body = "not here";
            } else {
                response.body = it->second;
            }
            return response;
        });
    }
    void TearDown() override {
        // The server goes first, since its handler reads fFiles. GoogleTest calls TearDown after a
        // skipped SetUp too; then fServer is null and fRoot is empty, and both steps do nothing.
        fServer.reset();
        std::error_code ignored;
        if (!getenv("PINSTMAC_PAGES_KEEP"))
            fs::remove_all(fRoot, ignored);
    }

    // The install page for the package, from the given host name.
    std::string PageURL(const std::string& package, const char* host = "127.0.0.1",
                        const std::string& script = "install.js.signed") {
        // The values enter the query unescaped, so package and script names must hold no & or
        // other character with a meaning in a query. Changing `host` changes only the name the
        // page is reached by; the same server answers.
        return fServer->URL("/install.html", host) + "?package=" + package +
               "&widget=My.widget&folder=" + fWidgets.string() + "&script=" + script;
    }

    // Runs the page in pinsthost; `prefix` comes before the command (another
    // user, a private polkit).
    PageRun Run(const std::string& page, const std::string& prefix = "") {
        // env -i empties the environment, so the plug-in sees only what is listed here and nothing
        // from the account running the tests. fExtraEnvironment is glued on behind a closing quote
        // and must begin with a space, or its first setting would become part of the helper's
        // path.
        std::string env =
            "env -i HOME='" + fHome.string() + "' XDG_CONFIG_HOME='" + (fRoot / "config").string() +
            "' XDG_CONFIG_DIRS='" + (fRoot / "etc").string() + "' XDG_CACHE_HOME='" +
            (fRoot / "cache").string() + "' XDG_STATE_HOME='" + (fRoot / "state").string() +
            "' XDG_DATA_HOME='" + (fRoot / "data").string() + "' PINSTMAC_TEST_STATUS_URL='" +
            fServer->URL("/status") + "' PINSTMAC_TEST_MAKER_PEM='" +
            (fRoot / "bin/maker.pem").string() + "' PINSTMAC_TEST_ISSUER_PEM='" +
            (fRoot / "bin/issuer.pem").string() + "' PINSTMAC_TEST_HELPER='" +
            (fRoot / "bin/PelmoInstallerAgent").string() + "'" + fExtraEnvironment;
        // Sanitizer settings are let through by name, as env -i would otherwise drop them.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(name))
                env += std::string(" ") + name + "='" + value + "'";
        }
        // `prefix` must end in a space. It stands before env, so its commands still run with the
        // test's own environment. The single quotes keep the shell from acting on the & and ? in
        // the page's address.
        std::string command = prefix + env + " '" + (fRoot / "bin/pinsthost").string() +
                              "' --seconds 30 '" + (fRoot / "bin/PInstMacPageTest.so").string() +
                              "' '" + page + "' 2>&1";
        if (getenv("PINSTMAC_PAGES_KEEP"))
            std::printf("%s\n", command.c_str());
        PageRun run;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        // Reads to the end of the output before pclose waits for the command. Lines longer than
        // the buffer arrive in pieces and are joined again by the appending.
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            run.out += buffer;
        int status = pipe ? pclose(pipe) : -1;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // SetUp makes the folder and puts nothing in it, so a half-copied widget or a leftover
    // temporary file counts as installed too.
    bool NothingInstalled() const { return fs::is_empty(fWidgets); }

    fs::path fRoot, fHome, fWidgets, fAbsolute;
    std::string fExtraEnvironment;
    // Keyed by request path with its leading slash; a path without an entry gets a 404.
    std::map<std::string, std::string> fFiles;
    std::unique_ptr<TestServer> fServer;
};

TEST_F(Pages, AGoodPageInstallsTheWidget) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper copies without asking only as root; the polkit tests cover a "
                        "user";
    PageRun run = Run(PageURL("good.zip"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("script interface yes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("log: Step EXTRACT done"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("log: Installed: " + (fWidgets / "My.widget").string()),
              std::string::npos)
        << run.out;
    // The log alone would not prove the copy, so the contents are compared with the entries SetUp
    // packed.
    EXPECT_EQ(ReadFile(fWidgets / "My.widget/Contents/main.js"), "go();\n");
    EXPECT_EQ(ReadFile(fWidgets / "My.widget/Contents/My.zep"), "<widget/>");
}

TEST_F(Pages, RefusedPagesFailVisiblyAndChangeNothing) {
    const struct {
        const char* what;
        std::string page;
        std::string expected; // what the page logs, or pinsthost of it
    } cases[] = {
        {"a site outside the site lock", PageURL("good.zip", "localhost"),
         "instance 10, script interface none"},
        {"a package signed by a certificate that is not pinned", PageURL("stranger.zip"),
         "log: Install failed: EXTRACT: "},
        {"a script whose signature does not verify",
         PageURL("good.zip", "127.0.0.1", "altered.js.signed"), "Script signature invalid (-8000)"},
        {"a package entry that climbs out with ..", PageURL("climbing.zip"),
         "log: Install failed: EXTRACT: "},
        {"a package entry with an absolute name", PageURL("absolute.zip"),
         "log: Install failed: EXTRACT: "},
    };
    // The cases share one fixture, so whatever an earlier case left in fWidgets would fail the
    // later ones as well.
    for (const auto& c : cases) {
        PageRun run = Run(c.page);
        // pinsthost exits with 0 for a refused page too; the refusal shows only in the output.
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.what << "\n" << run.out;
        // Asked of each case besides its own text: even where the plug-in offers no script
        // interface, the page has to say that the install failed.
        EXPECT_NE(run.out.find("log: Install failed: "), std::string::npos) << c.what;
        EXPECT_EQ(run.out.find("log: Installed"), std::string::npos) << c.what;
        EXPECT_TRUE(NothingInstalled()) << c.what;
    }
    // What the bad entries named never reached the disk.
    EXPECT_FALSE(fs::exists(fAbsolute));
    // Searched by file name through the whole tree, as where ".." leads depends on the folder the
    // package is unpacked in. The iterator throws if the cache folder is missing, so the runs must
    // have created it.
    for (const auto& entry : fs::recursive_directory_iterator(fRoot / "cache"))
        EXPECT_NE(entry.path().filename(), "escape.txt") << entry.path();
}

// The privileged path for real: a user's page, the helper asking polkit
// through pkexec, polkitd deciding by a rules file of the test's, all under
// a system bus and polkit of the test's own in a private mount namespace.
class PrivilegedPages : public Pages {
protected:
    // Serves as user and group number alike. The rule in Decide knows the user by the name
    // "nobody", so the system must give that name to this number.
    static constexpr uid_t kNobody = 65534;

    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: it lays its own polkit over the system's";
        // Tried out with a harmless command, because being root does not guarantee that unshare
        // works. The skips all come before Pages::SetUp, so a skipped test leaves no folder
        // behind.
        if (std::system("unshare -m true 2>/dev/null") != 0)
            GTEST_SKIP() << "no private mount namespace can be made here (unshare -m; in a chroot "
                            "whose root is no mount point, none can)";
        if (!fs::exists("/usr/bin/pkexec") || !fs::exists("/usr/lib/polkit-1/polkitd") ||
            !fs::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "polkit is not installed (pkexec, polkitd: scripts/install-deps.sh)";
        // The user the page runs as must reach the test's folder.
        for (fs::path folder = fs::absolute(fs::temp_directory_path());
             folder != folder.root_path(); folder = folder.parent_path()) {
            // Each folder from the temporary one up to, but not including, the root needs the
            // search bit for others: for /var/tmp that means /var/tmp and then /var.
            struct stat st;
            if (stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
                GTEST_SKIP() << "the temporary folder " << fs::temp_directory_path()
                             << " is closed to other users (set TMPDIR to one they can reach)";
        }
        Pages::SetUp();
        // Replaces the owner-only mode from mkdtemp with 0755; without it the page's user could
        // not reach pinsthost or the keys.
        fs::permissions(fRoot, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        // The shipped action, naming the helper where this test keeps it.
        std::string policy = ReadFile(AGENT_POLICY_TEMPLATE);
        const std::string mark = "@AGENT_INSTALLED_PATH@";
        // Only the first mark is replaced. If the template has none, find returns npos and replace
        // throws, which fails the test early.
        policy.replace(policy.find(mark), mark.size(),
                       (fRoot / "bin/PelmoInstallerAgent").string());
        WriteFile(fRoot / "actions/org.tessellar.installer-agent.policy", policy);
        // Only these folders go to the user. The programs, the policy and the rules stay root's,
        // so the page's process cannot change what decides about it.
        for (const char* folder : {"home", "config", "cache", "state", "data"}) {
            fs::create_directories(fRoot / folder);
            // The contents first, then the folder itself, which the iterator does not visit.
            // lchown changes a link and not the file it points to.
            for (const auto& entry : fs::recursive_directory_iterator(fRoot / folder))
                ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
            ASSERT_EQ(chown((fRoot / folder).c_str(), kNobody, kNobody), 0);
        }
        // Not the user's: what a helper that stayed unprivileged could not read.
        fs::create_directories(fRoot / "secret");
        fs::permissions(fRoot / "secret", fs::perms::owner_all);
    }

    // polkit's answer for the helper's action: "YES" or "NO".
    void Decide(const std::string& result) {
        // Decide("YES") ends the function with "return polkit.Result.YES;". For another action or
        // user the function returns nothing, and polkit goes on to its other rules and the
        // policy's defaults. Call it before RunAsUser, which starts the session that uses the
        // rule.
        WriteFile(fRoot / "rules/10-installer.rules",
                  "polkit.addRule(function (action, subject) {\n"
                  "    if (action.id == \"org.tessellar.installer-agent\" &&\n"
                  "        subject.user == \"nobody\")\n"
                  "        return polkit.Result." +
                      result + ";\n});\n");
        fs::permissions(fRoot / "rules", fs::perms::owner_all | fs::perms::others_read |
                                             fs::perms::others_exec | fs::perms::group_read |
                                             fs::perms::group_exec);
    }

    PageRun RunAsUser(const std::string& page) {
        // The order matters: the namespace and the session script need root, so setpriv gives it
        // up only afterwards, right before env and pinsthost. Clearing the groups takes away
        // root's supplementary ones, which changing the two numbers would leave in place.
        std::string prefix = std::string("unshare -m sh '") + POLKIT_SESSION_SCRIPT + "' '" +
                             fRoot.string() + "' setpriv --reuid=" + std::to_string(kNobody) +
                             " --regid=" + std::to_string(kNobody) + " --clear-groups ";
        return Run(page, prefix);
    }
};

TEST_F(PrivilegedPages, AnAllowedActionRunsTheHelperAsRoot) {
    Decide("YES");
    // What the browser had besides the display stays with the browser.
    fExtraEnvironment = " DISPLAY=:77 BROWSER_SECRET=kept-back";
    PageRun run = RunAsUser(PageURL("good.zip"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Effective UID: 65534"), std::string::npos) << run.out;
    // Together with the line above, this shows the helper starting as the user and running again
    // as root. "Effective UID: 65534" does not contain "Effective UID: 0", so neither check can
    // pass on the other's text.
    EXPECT_NE(run.out.find("Effective UID: 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("> Process is Root"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("log: Installed: " + (fWidgets / "My.widget").string()),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(fWidgets / "My.widget/Contents/main.js"), "go();\n");
    struct stat st;
    ASSERT_EQ(stat((fWidgets / "My.widget/Contents/main.js").c_str(), &st), 0);
    // The helper copies as root, so without a change of owner this would be 0 and the user could
    // not manage the widget.
    EXPECT_EQ(st.st_uid, kNobody) << "the installed files belong to the user who asked";
}

TEST_F(PrivilegedPages, ARefusedActionReachesThePageAsCancel) {
    Decide("NO");
    PageRun run = RunAsUser(PageURL("good.zip"));
    EXPECT_EQ(run.status, 0) << run.out;
    // The refusal has to arrive twice: as the failed step, and as the reason the page gives for
    // the whole install.
    EXPECT_NE(run.out.find("log: Step CANCEL failed: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("log: Install failed: CANCEL: "), std::string::npos) << run.out;
    // No root process may have reported itself; a cancel logged after the helper had already run
    // as root would fail here.
    EXPECT_EQ(run.out.find("Effective UID: 0"), std::string::npos) << run.out;
    EXPECT_TRUE(NothingInstalled());
}

} // namespace

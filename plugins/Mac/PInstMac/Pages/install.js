// The maker's install script. It is signed before it is served; the plug-in
// verifies it, puts the one-time token where "$RND" stands and runs it in
// the page, whose request, besideThePage and finish it uses.
(function () {
    var plugin = document.getElementById('installer');
    var installer = plugin.getInstaller('$RND');
    if (!installer) {
        finish(false, 'the installer was not handed out');
        return;
    }
    var packageURL = besideThePage(request['package']);
    var name = request.widget;
    var target = request.folder + '/' + name;

    installer.onFileResult = function (word, ok, message, step) {
        console.log('Step ' + word + (ok ? ' done: ' : ' failed: ') + message);
        if (!ok) {
            finish(false, word + ': ' + message);
        } else if (step == 'extracted') {
            installer.copyFile(message + '/' + name, target, 'copied');
        } else if (step == 'copied' && request.open == '1') {
            installer.openDocument(target, 'opened');
        } else if (step == 'copied' || step == 'opened') {
            finish(true, target);
        }
    };

    var queue = plugin.getNewDownloadQueue();
    queue.onDownloadComplete = function (queue, file) {
        var path = installer.getLocalFilename(packageURL);
        console.log('Downloaded ' + packageURL + ' to ' + path);
        installer.extract(path, 'extracted');
    };
    queue.onDownloadFailed = function (queue, file, message, code) {
        finish(false, 'download of ' + packageURL + ': ' + message + ' (' + code + ')');
    };
    queue.addToQueue(packageURL);
    queue.startQueue();
})();

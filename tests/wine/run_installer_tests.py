#!/usr/bin/env python3
"""The real Windows module under Wine and Xvfb (x86-64 only).

Installers are made with the native packer (qbxpack create --sfx) from the
module as built, and run the way a user runs them: silently, or with the
dialogs driven by real X input (xdotool). Nothing inside the module helps the
test: window_spy.exe, a second Wine process, lists the visible windows with
their controls' positions and texts about ten times a second, and the
harness clicks what it finds there. Screenshots go to build/screenshots/.

Usage: run_installer_tests.py [win64 build dir]   (default build/win64)
Environment: QBXPACK (default build/native/qbxpack), QBX_INSTALLER_TESTS
(run only tests whose name contains it). Re-runs itself under xvfb-run when there is no display.
"""
import glob
import os
import random
import re
import shutil
import subprocess
import struct
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import check, ensure_display, run_tests, started  # noqa: E402
from run_gui_tests import colour_count, prepare_prefix, screenshot, set_dpi  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
START_TITLE = 'Qbxpack self-extracting archive'
REGISTRY_KEY = r'HKCU\Software\Qbxpack SFX'
DARK_RED = (160, 0, 0)

def wine_env():
    env = dict(os.environ)
    env.setdefault('WINEPREFIX', os.path.join(ROOT, 'build', 'wineprefix'))
    env['WINEDEBUG'] = '-all'
    # No Mono/Gecko prompts; no browser object (HTML panes fall back at once
    # instead of waiting for a document); winemenubuilder would hold on to
    # shortcut targets.
    env['WINEDLLOVERRIDES'] = 'mscoree,mshtml=;ieframe=;winemenubuilder.exe=d'
    return env


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def wine(*args, **kwargs):
    return subprocess.run(['wine'] + list(args), env=wine_env(), capture_output=True,
                          text=True, errors='replace', **kwargs)


# ---- the window spy -----------------------------------------------------------

class Window:
    def __init__(self, title, rect):
        self.title = title
        self.rect = rect
        self.controls = []  # (id, x, y, enabled, class, text) of visible controls

    def control(self, control_id):
        for c in self.controls:
            if c[0] == control_id:
                return c
        raise KeyError('%s: no control %d' % (self.title, control_id))

    def text(self, control_id):
        return self.control(control_id)[5]

    def texts(self):
        return ' | '.join(c[5] for c in self.controls)


class Spy:
    def __init__(self, program, folder):
        self.path = os.path.join(folder, 'windows.txt')
        self.number = 0
        self.proc = subprocess.Popen(['wine', program, self.path], env=wine_env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda windows: True, 60, 'the window spy to start')

    def snapshot(self):
        """(number, [Window]) of the latest complete snapshot."""
        try:
            with open(self.path, encoding='latin-1') as f:
                lines = f.read().split('\n')
        except FileNotFoundError:
            return 0, []
        if not lines or not lines[0].startswith('snapshot '):
            return 0, []
        number = int(lines[0].split()[1])
        self.number = number
        windows = []
        for line in lines[1:]:
            if line.startswith('window '):
                parts = line.split(' ', 5)
                windows.append(Window(parts[5] if len(parts) > 5 else '',
                                      tuple(int(v) for v in parts[1:5])))
            elif line.startswith('control ') and windows:
                parts = line.split(' ', 7)
                if parts[5] == '1':
                    windows[-1].controls.append(
                        (int(parts[1]), int(parts[2]), int(parts[3]), parts[4] == '1', parts[6],
                         parts[7] if len(parts) > 7 else ''))
        return number, windows

    def wait(self, predicate, timeout=30, what='', process=None):
        """The windows of the first snapshot for which predicate(windows) is
        true; TimeoutError otherwise (also when process has ended)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            number, windows = self.snapshot()
            if number and predicate(windows):
                return windows
            if process is not None and process.poll() is not None:
                break
            time.sleep(0.05)
        raise TimeoutError('no %s (windows: %s)' % (what, [w.title for w in self.snapshot()[1]]))

    def window(self, title, process, timeout=30, where=lambda w: True, after=0):
        """The first visible window with controls whose title contains title
        (and for which where(window) holds) in a snapshot numbered above
        after, once it has been painted."""
        def wanted(w):
            return title in w.title and w.controls and where(w)
        windows = self.wait(lambda ws: self.number > after and any(wanted(w) for w in ws),
                            timeout, 'window "%s"' % title, process)
        time.sleep(0.3)  # let it paint
        return [w for w in windows if wanted(w)][0]

    def fresh(self):
        """Waits for two new snapshots (nothing left over from before)."""
        number = self.snapshot()[0]
        self.wait(lambda ws: self.snapshot()[0] >= number + 2, 10, 'fresh snapshot')

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def click(window, control_id):
    _, x, y, _, _, _ = window.control(control_id)
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], check=True)
    time.sleep(0.2)


def type_text(text):
    subprocess.run(['xdotool', 'type', '--delay', '30', text], check=True)


def shot(name, *windows):
    """A screenshot cut to the windows (the helpers of the dialog harness take
    (title, rect, controls) blocks)."""
    return screenshot(name, *[(w.title, w.rect, {}) for w in windows])


# ---- installers and trees ---------------------------------------------------------

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def make_tree(folder):
    """A small tree with nested and empty folders, an empty file, a blank in a
    name, text and binary data."""
    shutil.rmtree(folder, ignore_errors=True)
    write(os.path.join(folder, 'readme.txt'), b'Read me first.\r\n' * 20)
    write(os.path.join(folder, 'bin', 'tool.dat'), random.Random(29).randbytes(300000))
    write(os.path.join(folder, 'docs', 'manual', 'guide.html'), b'<h1>Guide</h1>\n' * 100)
    write(os.path.join(folder, 'empty.txt'), b'')
    write(os.path.join(folder, 'with blank', 'file name.txt'), b'blank in the folder name')
    os.makedirs(os.path.join(folder, 'logs'))
    # Times the archive keeps (even seconds, in the past).
    stamp = time.mktime((2023, 3, 14, 15, 9, 26, 0, 0, -1))
    for base, dirs, files in os.walk(folder):
        for name in files:
            os.utime(os.path.join(base, name), (stamp, stamp))
    return folder


def tree_of(folder):
    """relative path -> content (b'<dir>' for folders)."""
    tree = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs:
            tree[os.path.relpath(os.path.join(base, name), folder)] = b'<dir>'
        for name in files:
            with open(os.path.join(base, name), 'rb') as f:
                tree[os.path.relpath(os.path.join(base, name), folder)] = f.read()
    return tree


def same_tree(source, destination, times=True):
    want, got = tree_of(source), tree_of(destination)
    if want == got and not times:
        return True, ''
    if want == got:
        times = all(abs(os.path.getmtime(os.path.join(source, k)) -
                        os.path.getmtime(os.path.join(destination, k))) < 2
                    for k, v in want.items() if v != b'<dir>')
        return times, '' if times else 'modification times differ'
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    different = sorted(k for k in set(want) & set(got) if want[k] != got[k])
    return False, 'missing %s, extra %s, different %s' % (missing, extra, different)


def packer_options():
    """The options of `qbxpack create` this packer knows."""
    help_text = subprocess.run([QBXPACK, '--help'], capture_output=True, text=True).stdout
    return set(re.findall(r'^\s+(--[a-z-]+)', help_text, re.M))


def pack(name, paths, script=None, cwd=None, options=()):
    """An installer of the win64 module made by qbxpack; stored entries
    unless options say otherwise."""
    out = os.path.join(WORK, name + '.exe')
    command = [QBXPACK, 'create', '--sfx', MODULE]
    if '--method' in PACKER_OPTIONS and not any(o.startswith('--method') for o in options):
        command += ['--method', 'store']
    command += list(options)
    if script is not None:
        script_file = os.path.join(WORK, name + '.script.txt')
        with open(script_file, 'w', newline='\r\n') as f:
            f.write(script)
        command += ['--script', script_file]
    subprocess.run(command + [out] + paths, check=True, cwd=cwd or WORK,
                   stdout=subprocess.DEVNULL)
    return out


def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


class Installer:
    """One run of an installer in folder cwd (the default destination)."""

    def __init__(self, program, cwd, args=(), env=None):
        self.cwd = cwd
        # Snapshots begun before the start may still show the last run's
        # windows.
        self.after = SPY.snapshot()[0] + 1
        environment = wine_env()
        environment.update(env or {})
        self.proc = subprocess.Popen(['wine', program] + list(args), cwd=cwd, env=environment,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(self.proc)

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise

    def window(self, title, timeout=30, where=lambda w: True):
        return SPY.window(title, self.proc, timeout, where, self.after)


def start_dialog(installer):
    return installer.window(START_TITLE)


# ---- the tests -------------------------------------------------------------------

def test_module():
    print('module')
    with open(MODULE, 'rb') as f:
        data = f.read()
    check(bytes([0x51, 0x62, 0x78, 0x21, 0x1A, 0x07, 0x00]) not in data,
          'the module does not hold the archive signature in one piece')
    check(len(data) < 200 * 1024, 'the module is under 200 KiB (%d bytes)' % len(data))


def test_silent():
    print('silent run (-s)')
    destination = fresh_folder('silent')
    run = Installer(PLAIN, destination, ['-s'])
    seen = set()
    while run.proc.poll() is None:
        seen.update(w.title for w in SPY.snapshot()[1])
        time.sleep(0.05)
    code = run.wait_exit()
    seen.update(w.title for w in SPY.snapshot()[1])
    check(code == 0, 'exit code 0 (%s)' % code)
    check(not seen, 'no window was shown (%s)' % sorted(seen))
    same, why = same_tree(TREE, destination)
    check(same, 'the tree is extracted: names, contents, empty folder and file, times ' + why)


def test_coded_installers():
    print('coded installers (silent)')
    if '--method' not in PACKER_OPTIONS:
        print('  skip: the packer stores only')
        return
    cases = [('lz', ['--method', 'lz']),
             ('lz_solid_filters', ['--method', 'lz', '--solid', '--filters', 'auto']),
             ('ppm', ['--method', 'ppm']),
             ('auto_format29', ['--method', 'auto', '--format', '29'])]
    for name, options in cases:
        unknown = [o for o in options if o.startswith('--') and o not in PACKER_OPTIONS]
        if unknown:
            print('  skip %s: the packer has no %s' % (name, ' '.join(unknown)))
            continue
        installer = pack('coded_' + name, ['tree/'], options=options)
        destination = fresh_folder('coded_' + name)
        code = Installer(installer, destination, ['-s']).wait_exit()
        same, why = same_tree(TREE, destination)
        check(code == 0 and same, '%s: the tree is extracted, exit 0 (%s) %s' % (
            ' '.join(options), code, why))


def test_interactive_install():
    print('interactive run: Install')
    destination = fresh_folder('interactive')
    run = Installer(PLAIN, destination)
    dialog = start_dialog(run)
    check(dialog.text(101) == windows_path(destination),
          'the destination is the current folder: ' + dialog.text(101))
    check('Press Install button to start extraction.' in dialog.text(103),
          'an archive without a script shows the default text')
    check(dialog.control(1)[5] == 'Install' and dialog.control(1)[3], 'Install is enabled')
    shot('installer_start_dialog', dialog)
    click(dialog, 1)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'Install extracts everything and exits with 0 (%s) %s' % (code, why))


def test_cancel_before_install():
    print('interactive run: Cancel before Install')
    destination = fresh_folder('cancel_before')
    run = Installer(PLAIN, destination)
    click(start_dialog(run), 2)
    code = run.wait_exit()
    check(code == 255 and os.listdir(destination) == [],
          'Cancel before Install extracts nothing and exits with 255 (%s)' % code)


def test_cancel_while_extracting():
    print('interactive run: Cancel during a long extraction')
    # 40 MB in 1000 files: long enough under Wine (every file is a line in the
    # pane) to be cancelled half-way.
    source = os.path.join(WORK, 'big')
    block = bytes(range(256)) * 160
    for i in range(1000):
        write(os.path.join(source, 'part%03d.bin' % i), i.to_bytes(2, 'little') + block[2:])
    installer = pack('big', ['big/'])
    destination = fresh_folder('cancel_running')
    run = Installer(installer, destination)
    dialog = start_dialog(run)
    click(dialog, 1)
    extracting = lambda w: 'Extracting' in w.text(103)
    run.window(START_TITLE, 30, extracting)
    # The spy reads one control after another, so the snapshot that first
    # shows the pane filling may have read the buttons before the click took
    # effect. Every read of the next snapshot comes after that one.
    run.after = SPY.number
    running = run.window(START_TITLE, 30, extracting)
    shot('installer_extracting', running)
    check(not running.control(1)[3] and not running.control(102)[3] and
          not running.control(101)[3], 'while extracting Install, Browse and the destination are '
                                       'disabled')
    click(running, 2)
    code = run.wait_exit()
    names = sorted(os.listdir(destination))
    complete = all(open(os.path.join(destination, n), 'rb').read() ==
                   open(os.path.join(source, n), 'rb').read() for n in names)
    check(code == 255, 'Cancel while extracting exits with 255 (%s)' % code)
    check(len(names) < 1000 and complete,
          'the run stopped: %d of 1000 files, every file left complete'
          % len(names))


def test_replace():
    print('replace dialog in a real install')
    for answer, button in (('Yes', 108), ('Cancel', 113)):
        destination = fresh_folder('replace_' + answer.lower())
        write(os.path.join(destination, 'readme.txt'), b'old readme')
        run = Installer(PLAIN, destination)
        click(start_dialog(run), 1)
        dialog = run.window('Confirm file replace')
        if answer == 'Yes':
            check(dialog.text(101).endswith('readme.txt'), 'the existing file is named: ' +
                  dialog.text(101))
            check(re.fullmatch(r'10 bytes', dialog.text(104)) is not None and
                  re.fullmatch(r'320 bytes', dialog.text(105)) is not None,
                  'old and new sizes: %s / %s' % (dialog.text(104), dialog.text(105)))
            shot('installer_replace_dialog', dialog)
        click(dialog, button)
        if answer == 'Cancel':
            # The user break ends the run; the dialog waits with "Close".
            closing = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
            shot('installer_replace_cancelled', closing)
            click(closing, 1)
        code = run.wait_exit()
        with open(os.path.join(destination, 'readme.txt'), 'rb') as f:
            readme = f.read()
        if answer == 'Yes':
            same, why = same_tree(TREE, destination)
            check(code == 0 and same, 'Yes replaces the file, the install completes, exit 0 '
                                      '(%s) %s' % (code, why))
        else:
            check(code == 255 and readme == b'old readme',
                  'Cancel keeps the file; after "Close" the run ends with 255 (%s)' % code)


def test_password():
    print('password prompt for encrypted entries')
    secrets = fresh_folder('secret_src')
    write(os.path.join(secrets, 'alpha.txt'), b'the secret content\r\n' * 50)
    write(os.path.join(secrets, 'beta.txt'), b'another secret')
    if '--password' not in PACKER_OPTIONS:
        print('  skip: the packer has no --password')
        return
    installer = pack('encrypted', ['secret_src/'], options=['--password', 'Open Sesame 1'])

    destination = fresh_folder('password_ok')
    run = Installer(installer, destination)
    click(start_dialog(run), 1)
    prompt = run.window('Enter password')
    check(prompt.text(102).endswith('alpha.txt'), 'the prompt names the file: ' + prompt.text(102))
    click(prompt, 101)
    type_text('Open Sesame 1')
    shot('installer_password_dialog', prompt)
    click(prompt, 1)
    code = run.wait_exit()
    same, why = same_tree(secrets, destination, times=False)
    check(code == 0 and same, 'the typed password decrypts both entries (asked once), exit 0 (%s) %s'
          % (code, why))

    if '--encrypt-headers' in PACKER_OPTIONS:
        # Names and script encrypted too: the prompt comes while the start
        # dialog initialises, before it is visible, and stands alone; the one
        # password then serves the files.
        hidden = pack('encrypted_headers', ['secret_src/'], 'Title=Hidden names\n',
                      options=['--password', 'Open Sesame 1', '--encrypt-headers'])
        destination = fresh_folder('password_headers')
        run = Installer(hidden, destination)
        prompt = run.window('Enter password')
        others = [w.title for w in SPY.snapshot()[1] if w.title != prompt.title]
        check(others == [], 'the header prompt stands alone before the start dialog (%s)' % others)
        click(prompt, 101)
        type_text('Open Sesame 1')
        click(prompt, 1)
        click(run.window('Hidden names'), 1)
        code = run.wait_exit()
        same, why = same_tree(secrets, destination, times=False)
        check(code == 0 and same, 'the decrypted script titles the dialog; Install extracts with '
                                  'the same password, exit 0 (%s) %s' % (code, why))

    destination = fresh_folder('password_cancel')
    run = Installer(installer, destination)
    click(start_dialog(run), 1)
    prompt = run.window('Enter password')
    click(prompt, 2)
    # The archive ends at the entry without a password: an error line, the
    # end-of-run box, "Close".
    box = run.window('Error')
    check('Errors encountered' in box.texts(), 'the end-of-run box: ' + box.texts())
    click(box, 1)
    closing = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    check('Wrong password for alpha.txt' in closing.text(103),
          'the pane says: ' + closing.text(103))
    shot('installer_password_cancelled', closing)
    click(closing, 1)
    code = run.wait_exit()
    check(code == 1 and os.listdir(destination) == [],
          'Cancel in the prompt: nothing extracted, exit code 1 (%s)' % code)


LICENCE_SCRIPT = '''Title=Licence test
License=Demo licence terms
{
<p><b>Licence agreement</b></p>
<p>You may install this program on any number of computers.</p>
}
'''


def test_licence():
    print('licence from the script')
    installer = pack('licence', ['tree/'], LICENCE_SCRIPT)
    destination = fresh_folder('licence_accept')
    run = Installer(installer, destination)
    licence = run.window('Demo licence terms')
    check('Licence agreement' in licence.text(101) and licence.text(1) == 'Accept' and
          licence.text(2) == 'Decline', 'the licence text with Accept and Decline')
    shot('installer_licence', licence)
    click(licence, 1)
    dialog = run.window('Licence test')
    click(dialog, 1)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'Accept, then Install: everything extracted, exit 0 (%s) %s'
          % (code, why))

    destination = fresh_folder('licence_decline')
    run = Installer(installer, destination)
    click(run.window('Demo licence terms'), 2)
    code = run.wait_exit()
    check(code == 255 and os.listdir(destination) == [],
          'Decline: nothing extracted, exit 255 (%s)' % code)


def test_crc_error():
    print('CRC error in a real installer')
    with open(PLAIN, 'rb') as f:
        data = bytearray(f.read())
    with open(os.path.join(TREE, 'bin', 'tool.dat'), 'rb') as f:
        content = f.read()
    at = data.find(content[:4096])
    check(at > 0 and data.find(content[:4096], at + 1) < 0, 'the stored data is found once')
    data[at + 1000] ^= 0x55
    damaged = os.path.join(WORK, 'damaged.exe')
    with open(damaged, 'wb') as f:
        f.write(data)

    destination = fresh_folder('crc_error')
    run = Installer(damaged, destination)
    click(start_dialog(run), 1)
    box = run.window('Error')
    check('Some installation files are corrupt.' in box.texts(),
          'the end-of-run box shows message 132: ' + box.texts())
    shot('installer_crc_error_box', box)
    click(box, 1)
    dialog = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    check(dialog.control(1)[3], 'Install reads "Close" and is enabled')
    check(re.search(r'CRC failed in \S*tool\.dat', dialog.text(103)) is not None,
          'the pane has the error line: ' + dialog.text(103)[-120:])
    path = shot('installer_crc_error_close', dialog)
    _, x, y, _, _, _ = dialog.control(103)
    red = colour_count(path, (x - 250, y - 100, x + 250, y + 100), DARK_RED)
    check(red > 20, 'the error line is drawn in dark red (%d pixels of 160,0,0)' % red)
    click(dialog, 1)
    code = run.wait_exit()
    check(code == 3, 'Close ends the run with exit code 3 (%s)' % code)
    check(not os.path.exists(os.path.join(destination, 'bin', 'tool.dat')) and
          os.path.exists(os.path.join(destination, 'readme.txt')),
          'the damaged file is removed, the others are extracted')

    # Silent: the box is owned by the dialog nobody has seen; the dialog then
    # shows with "Close".
    run = Installer(damaged, fresh_folder('crc_error_silent'), ['-s'])
    box = run.window('Error')
    click(box, 1)
    dialog = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    shot('installer_silent_crc_error_close', dialog)
    click(dialog, 1)
    code = run.wait_exit()
    check(code == 3, 'a silent run with a CRC error shows the box, then the dialog with "Close"; '
                     'exit code 3 (%s)' % code)


def volume_set(name, options, paths=('tree/',)):
    """An installer set in its own folder; the sorted names of its files."""
    folder = fresh_folder(name)
    command = [QBXPACK, 'create', '--sfx', MODULE, '--volume-size', '128k'] + list(options)
    subprocess.run(command + [os.path.join(folder, 'setup.exe')] + list(paths), check=True, cwd=WORK,
                   stdout=subprocess.DEVNULL)
    return folder, sorted(os.listdir(folder))


def test_volume_sets():
    print('volume sets: silent, the next-volume dialog answered, a volume missing')
    if '--volume-size' not in PACKER_OPTIONS:
        print('  skip: the packer has no --volume-size')
        return
    folder, names = volume_set('vol_new', ['--method', 'lz'])
    check(names[:3] == ['setup.part1.exe', 'setup.part2.qbx', 'setup.part3.qbx'],
          'new-style names, three volumes or more: %s' % names)
    destination = fresh_folder('vol_new_out')
    code = Installer(os.path.join(folder, 'setup.part1.exe'), destination, ['-s']).wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'a silent run installs the whole set (%s) %s' % (code, why))

    # Old names, solid and encrypted: the password is asked once, the split
    # entries decode across the volumes.
    folder, names = volume_set('vol_old', ['--old-volume-names', '--method', 'lz', '--solid',
                                           '--password', 'split secret'])
    check(names[:3] == ['setup.exe', 'setup.q00', 'setup.q01'], 'old-style names: %s' % names)
    destination = fresh_folder('vol_old_out')
    run = Installer(os.path.join(folder, 'setup.exe'), destination, ['-s'])
    prompt = run.window('Enter password')
    click(prompt, 101)
    type_text('split secret')
    click(prompt, 1)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'a solid encrypted set installs with the password (%s) %s' % (code, why))

    # The volumes after the first in another folder: the dialog asks for the
    # second, the path typed in is taken, and the others follow from there.
    folder, names = volume_set('vol_moved', ['--method', 'store'])
    os.makedirs(os.path.join(folder, 'elsewhere'))
    for name in names[1:]:
        os.rename(os.path.join(folder, name), os.path.join(folder, 'elsewhere', name))
    moved = os.path.join(folder, 'elsewhere', 'setup.part2.qbx')
    destination = fresh_folder('vol_moved_out')
    run = Installer(os.path.join(folder, 'setup.part1.exe'), destination, ['-s'])
    ask = run.window('Next volume is required')
    shot('installer_next_volume', ask)
    edit = [c for c in ask.controls if c[4].lower() == 'edit']
    check(len(edit) == 1 and edit[0][5].endswith('setup.part2.qbx'),
          'the dialog names the missing volume: %s' % [c[5] for c in edit])
    subprocess.run(['xdotool', 'mousemove', str(edit[0][1]), str(edit[0][2]), 'click', '1',
                    'key', 'End', 'shift+Home', 'BackSpace'], check=True)
    type_text(windows_path(moved))
    typed = SPY.window('Next volume is required', run.proc, 10, lambda w: any(
        c[4].lower() == 'edit' and c[5] == windows_path(moved) for c in w.controls), run.after)
    shot('installer_next_volume_typed', typed)
    click(ask, 1)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'the typed path continues the set (%s) %s' % (code, why))

    # A volume missing, the dialog cancelled: the split file is not left.
    destination = fresh_folder('vol_cancel_out')
    run = Installer(os.path.join(folder, 'setup.part1.exe'), destination, ['-s'])
    click(run.window('Next volume is required'), 2)
    deadline = time.time() + 30
    while run.proc.poll() is None and time.time() < deadline:
        for w in SPY.snapshot()[1]:
            if w.title == 'Error' or (w.title == START_TITLE and w.controls and
                                      any(c[0] == 1 and c[5] == 'Close' for c in w.controls)):
                click(w, 1)
        time.sleep(0.3)
    code = run.wait_exit()
    check(code not in (0, None) and not os.path.exists(os.path.join(destination, 'bin', 'tool.dat')),
          'Cancel in the dialog: no split file left, exit code %s' % code)


def fix_header_checksum(data, header):
    """Recomputes the checksum of the block header at `header` (after a
    deliberate change)."""
    size = data[header + 5] | (data[header + 6] << 8)
    crc = zlib.crc32(bytes(data[header + 2:header + size])) & 0xFFFF
    data[header] = crc & 0xFF
    data[header + 1] = crc >> 8


def test_streams_and_security():
    print('NTFS streams and security descriptors')
    if '--stream' not in PACKER_OPTIONS or '--acl' not in PACKER_OPTIONS:
        print('  skip: the packer has no --stream / --acl')
        return
    source = fresh_folder('ntfs_src')
    write(os.path.join(source, 'a'), b'one letter\r\n')
    write(os.path.join(source, 'ro.txt'), b'read only\r\n')
    write(os.path.join(source, 'bad.txt'), b'bad stream\r\n')
    write(os.path.join(source, 'esc.txt'), b'escaping stream\r\n')
    write(os.path.join(source, 'secured.txt'), b'with a descriptor\r\n')
    stamp = time.mktime((2022, 6, 1, 10, 20, 30, 0, 0, -1))
    for name in os.listdir(source):
        os.utime(os.path.join(source, name), (stamp, stamp))
    os.chmod(os.path.join(source, 'ro.txt'), 0o444)
    write(os.path.join(WORK, 'stream_s'), b'stream of a\r\n' * 40)
    write(os.path.join(WORK, 'stream_ro'), b'stream of ro\r\n' * 40)
    write(os.path.join(WORK, 'stream_bad'), b'BADBADBAD-stream-content' * 20)
    write(os.path.join(WORK, 'stream_esc'), b'must not land anywhere')
    # Wine keeps a DACL as the file's Unix mode: one that grants only the
    # owner (Wine's user) shows as a mode without bits for others.
    user = 'S-1-5-21-0-0-0-1000'
    sddl = 'O:%sG:S-1-5-21-0-0-0-513D:P(A;;FA;;;%s)' % (user, user)
    descriptor = os.path.join(WORK, 'descriptor.bin')
    made = wine(os.path.join(BUILD, 'security_probe.exe'), 'make', sddl, windows_path(descriptor))
    check(made.returncode == 0 and os.path.getsize(descriptor) > 20, 'a descriptor is made from SDDL')
    installer = pack('ntfs', ['ntfs_src/'], options=[
        '--stream', 'ntfs_src/a:s=stream_s', '--stream', 'ntfs_src/ro.txt:info=stream_ro',
        '--stream', 'ntfs_src/bad.txt:s=stream_bad', '--stream', 'ntfs_src/esc.txt:zzzzzzzzzzzz=stream_esc',
        '--acl', 'ntfs_src/secured.txt=descriptor.bin'])
    with open(installer, 'rb') as f:
        data = bytearray(f.read())
    # The bad stream's data fails its check.
    at = data.find(b'BADBADBAD')
    data[at + 100] ^= 0x55
    # The escaping name: same length, header checksum made right again.
    stored = ':zzzzzzzzzzzz'.encode('utf-16-le')
    at = data.find(stored)
    data[at:at + len(stored)] = '\\..\\..\\escape'.encode('utf-16-le')
    fix_header_checksum(data, data.rfind(b'STM', 0, at) - 32)
    with open(installer, 'wb') as f:
        f.write(data)

    destination = fresh_folder('ntfs_out')
    code = Installer(installer, destination, ['-s']).wait_exit()
    check(code == 3, 'the run ends with the data error of the bad and the escaping stream (%s)' % code)
    listing = sorted(os.listdir(destination))
    check(listing == ['a', 'a:s', 'bad.txt', 'esc.txt', 'ro.txt', 'ro.txt:info', 'secured.txt'],
          'the streams show as "file:stream", no bad or escaping one: %s' % listing)
    with open(os.path.join(destination, 'a:s'), 'rb') as f:
        check(f.read() == b'stream of a\r\n' * 40, 'the stream of the one-letter file "a" is written')
    with open(os.path.join(destination, 'ro.txt:info'), 'rb') as f:
        check(f.read() == b'stream of ro\r\n' * 40, 'the stream of the read-only file is written')
    check(not os.access(os.path.join(destination, 'ro.txt'), os.W_OK) or
          'R' in wine('cmd', '/c', 'attrib', windows_path(os.path.join(destination, 'ro.txt'))).stdout[:12],
          'the read-only file stays read-only')
    for name in ('a', 'ro.txt'):
        check(abs(os.path.getmtime(os.path.join(destination, name)) - stamp) < 2,
              '%s keeps its modification time after its stream was written' % name)
    outside = [p for p in glob.glob(os.path.join(WORK, '**', 'escape*'), recursive=True)]
    check(outside == [], 'the escaping stream is written nowhere: %s' % outside)
    shown = wine(os.path.join(BUILD, 'security_probe.exe'), 'show',
                 windows_path(os.path.join(destination, 'secured.txt')))
    others = os.stat(os.path.join(destination, 'secured.txt')).st_mode & 0o007
    control = os.stat(os.path.join(destination, 'esc.txt')).st_mode & 0o007
    check(shown.returncode == 0 and ('(A;;FA;;;%s)' % user) in shown.stdout and ';;;WD)' not in shown.stdout
          and others == 0 and control != 0,
          'the DACL is set and reads back (mode %o, without it %o): %s' % (others, control, shown.stdout.strip()))


def give_wide_name(data, narrow, wide):
    """Gives the stored entry `narrow` (plain ASCII, fixed header without
    high sizes) the wide name `wide` beside its narrow one: one byte per unit
    (units below 256), header size, flags and checksum made right again."""
    at = data.find(narrow.encode('ascii'))
    header = at - 32
    assert data[header + 2] == 0x74 and data[header + 26] | (data[header + 27] << 8) == len(narrow)
    encoded = bytearray([0])  # high byte of the units
    units = [ord(c) for c in wide]
    for i in range(0, len(units), 4):
        encoded.append(0)  # four one-byte units
        encoded.extend(units[i:i + 4])
    field = narrow.encode('ascii') + b'\0' + bytes(encoded)
    size = data[header + 5] | (data[header + 6] << 8)
    new = bytearray(data[header:at]) + field + data[at + len(narrow):header + size]
    new[4] |= 0x02  # WideName (0x0200, high byte)
    new[5:7] = len(new).to_bytes(2, 'little')
    new[26:28] = len(field).to_bytes(2, 'little')
    data[header:header + size] = new
    fix_header_checksum(data, header)


def test_stream_and_device_names():
    """Names Windows reads as streams or devices (Wine shows what would be
    created: it keeps a ":" name as a plain file and opens device names as
    devices)."""
    print('names with a ":", device names, a wide name that fails the name check')
    source = fresh_folder('names_src')
    streams = ['a.txt:evil', '..:x', 'a.txt:evil:$DATA']
    devices = ['CON', 'COM1', 'aux.log', 'LPT1.bin', 'CONIN$', 'NUL.txt']
    for name in streams + devices + ['good6.txt', 'plain.txt']:
        write(os.path.join(source, name), ('<%s>' % name).encode())
    installer = pack('names', ['names_src/'])
    with open(installer, 'rb') as f:
        data = bytearray(f.read())
    give_wide_name(data, 'good6.txt', 'a.txt:evil6.txt')
    with open(installer, 'wb') as f:
        f.write(data)
    destination = fresh_folder('names_out')
    run = Installer(installer, destination, ['-s'])
    box = run.window('Error', 60)
    click(box, 1)
    dialog = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    pane = dialog.text(103)
    shot('installer_stream_and_device_names', dialog)
    click(dialog, 1)
    code = run.wait_exit()
    listing = sorted(os.listdir(destination))
    check(listing == sorted(['a.txt_evil', '.._x', 'a.txt_evil_$DATA', 'good6.txt', 'plain.txt']),
          'no ":" name and no device name is created; ":" becomes "_": %s' % listing)
    with open(os.path.join(destination, 'good6.txt'), 'rb') as f:
        check(f.read() == b'<good6.txt>', 'the narrow name takes the place of the wide name that fails the check')
    with open(os.path.join(destination, '.._x'), 'rb') as f:
        check(f.read() == b'<..:x>', '"..:x" is extracted in the destination as ".._x"')
    check(all(('Cannot create %s' % name) in pane for name in streams),
          'the ":" names are reported as not created as they stand: %s' % pane[-600:])
    check(all(('Cannot create %s: the name is reserved for a device' % name) in pane for name in devices),
          'each device name is refused with its message: %s' % pane[-600:])
    check(code == 9, 'the run ends with the create error (%s)' % code)


def test_renamed_volume_set():
    print('a new-style set whose first volume is renamed without digits')
    if '--volume-size' not in PACKER_OPTIONS:
        print('  skip: the packer has no --volume-size')
        return
    folder, names = volume_set('vol_renamed', ['--method', 'store'])
    check(names[:2] == ['setup.part1.exe', 'setup.part2.qbx'], 'new-style names: %s' % names)
    os.rename(os.path.join(folder, 'setup.part1.exe'), os.path.join(folder, 'setup.exe'))
    destination = fresh_folder('vol_renamed_out')
    run = Installer(os.path.join(folder, 'setup.exe'), destination, ['-s'])
    seen = set()
    deadline = time.time() + 60
    while run.proc.poll() is None and time.time() < deadline:
        for w in SPY.snapshot()[1]:
            seen.add(w.title)
            # A prompt for the volume means it was not found: cancel, and
            # close what follows.
            if w.title == 'Next volume is required':
                click(w, 2)
            elif w.title == 'Error' or (w.title == START_TITLE and w.controls and
                                        any(c[0] == 1 and c[5] == 'Close' for c in w.controls)):
                click(w, 1)
        time.sleep(0.2)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same and 'Next volume is required' not in seen,
          'setup.exe goes on with setup.part2.qbx without asking (%s, %s) %s' % (code, sorted(seen), why))


def test_links_in_destination():
    """Links planted in the destination are items to replace, never written
    through. Wine 8 makes no Windows links (CreateSymbolicLinkW answers
    success and makes nothing, junctions are refused), so the links here are
    Unix ones, which Wine shows only in part: a link to a folder as a reparse
    point (but every handle to it is its target's, so the module may not
    remove it and reports it), a dangling link as nothing that can be
    removed. A Unix link to a file looks like the file itself to every Win32
    call under Wine (even deleting it deletes the target), so it is left
    out. A hard link is replaced, not written into."""
    print('links in the destination (Unix links and a hard link under Wine)')
    outside = fresh_folder('links-outside')
    write(os.path.join(outside, 'hard.txt'), b'hard')
    write(os.path.join(outside, 'folder', 'keep.txt'), b'keep')
    os.chmod(os.path.join(outside, 'folder'), 0o755)
    destination = fresh_folder('links-out')
    os.link(os.path.join(outside, 'hard.txt'), os.path.join(destination, 'h.txt'))
    os.symlink(os.path.join(outside, 'folder'), os.path.join(destination, 'sub'))
    os.symlink(os.path.join(outside, 'folder'), os.path.join(destination, 'deep'))
    os.symlink(os.path.join(outside, 'new.txt'), os.path.join(destination, 'new.txt'))
    source = fresh_folder('links-src')
    write(os.path.join(source, 'h.txt'), b'installed h')
    write(os.path.join(source, 'new.txt'), b'installed new')
    write(os.path.join(source, 'sub', 'b.txt'), b'installed b')
    write(os.path.join(source, 'deep', 'x', 'c.txt'), b'installed c')
    before = tree_of(outside)
    folder_mode = os.stat(os.path.join(outside, 'folder')).st_mode
    installer = pack('links', ['links-src/'], script='Overwrite=1\n')
    run = Installer(installer, destination, ['-s'])
    # The end-of-run box, then the dialog with what could not be made,
    # waiting with "Close".
    box = run.window('Error', 60)
    click(box, 1)
    dialog = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    pane = dialog.text(103)
    click(dialog, 1)
    code = run.wait_exit()
    check(tree_of(outside) == before, 'nothing outside is written, created or removed: %s' % tree_of(outside))
    check(os.stat(os.path.join(outside, 'folder')).st_mode == folder_mode, 'the linked folder keeps its mode')
    with open(os.path.join(destination, 'h.txt'), 'rb') as f:
        check(f.read() == b'installed h' and os.stat(os.path.join(destination, 'h.txt')).st_nlink == 1,
              'the hard link is replaced by a file of its own')
    check(all(('Cannot create %s' % name) in pane for name in
              ('folder sub', 'sub\\b.txt', 'folder deep', 'deep\\x\\c.txt', 'new.txt')) and 'create h.txt' not in pane,
          'the pane names what could not be made: %s' % pane[-400:])
    check(all(os.path.islink(os.path.join(destination, name)) for name in ('sub', 'deep', 'new.txt')),
          'the Unix links Wine cannot remove as links stay')
    check(code == 9, 'the items that could not be made are a create error (%s)' % code)


def unix_path(path):
    return wine('winepath', '-u', path).stdout.strip()


def test_temp_mode():
    print('TempMode: a temporary folder, Setup waited for, the folder removed')
    payload = fresh_folder('temp_src')
    shutil.copy(os.path.join(BUILD, 'setup_marker.exe'), payload)
    write(os.path.join(payload, 'readme.txt'), b'payload')
    installer = pack('tempmode', ['temp_src/'], 'TempMode\nSetup=setup_marker.exe --temp\n')
    marker = os.path.join(WORK, 'temp_marker.txt')
    cwd = fresh_folder('temp_cwd')
    # Silent mode 2: the dialog shows and starts by itself.
    code = Installer(installer, cwd, env={'QBX_MARKER': windows_path(marker)}).wait_exit()
    text = open(marker, encoding='latin-1').read() if os.path.exists(marker) else ''
    folder = re.search(r'^cwd=(.*\\QbxSFX\d+)\s*$', text, re.M)
    check(code == 0 and folder is not None and '--temp' in text,
          'the run installs into a QbxSFX folder and waits for Setup there, exit 0 (%s): %s'
          % (code, text.strip().replace('\n', ' ')))
    if folder:
        gone = unix_path(folder.group(1))
        check(gone and not os.path.exists(gone) and os.listdir(cwd) == [],
              'the temporary folder is removed afterwards (%s)' % gone)

    installer = pack('tempmode_question', ['temp_src/'],
                     'TempMode=Extract into a temporary folder?,Temporary test\n')
    run = Installer(installer, cwd)
    question = run.window('Temporary test')
    check('Extract into a temporary folder?' in question.texts(), 'the question: ' +
          question.texts())
    shot('installer_tempmode_question', question)
    click(question, 7)  # No
    code = run.wait_exit()
    check(code == 255 and os.listdir(cwd) == [], 'No ends the run with 255, nothing extracted '
                                                 '(%s)' % code)


def registry_values():
    """name -> data of the remembered destinations."""
    out = wine('reg', 'query', REGISTRY_KEY).stdout
    values = {}
    for line in out.splitlines():
        m = re.match(r'\s+(\S.*?)\s+REG_SZ\s+(.*)$', line)
        if m:
            values[m.group(1)] = m.group(2).rstrip()
    return values


def desktop_links(name):
    prefix = wine_env()['WINEPREFIX']
    candidates = glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop', name))
    candidates += glob.glob(os.path.join(os.path.expanduser('~'), 'Desktop', name))
    return candidates


def test_script_actions():
    print('script actions: Setup, shortcut, remembered destination')
    link_name = 'Qbx Wine Test.lnk'
    for link in desktop_links(link_name):
        os.remove(link)
    wine('reg', 'delete', REGISTRY_KEY, '/f')

    payload = fresh_folder('actions_src')
    shutil.copy(os.path.join(BUILD, 'setup_marker.exe'), payload)
    write(os.path.join(payload, 'readme.txt'), b'payload')
    destination = os.path.join(WORK, 'actions', 'Program Folder')
    shutil.rmtree(os.path.join(WORK, 'actions'), ignore_errors=True)
    script = ('Path=%s\nSavePath\nSetup=setup_marker.exe --first-run\n'
              'Shortcut=D,"setup_marker.exe --from-link",,Qbx test shortcut,Qbx Wine Test\n'
              % windows_path(destination))
    installer = pack('actions', ['actions_src/'], script)
    cwd = fresh_folder('actions_cwd')
    code = Installer(installer, cwd, ['-s']).wait_exit()
    check(code == 0 and os.listdir(cwd) == [] and
          os.path.exists(os.path.join(destination, 'setup_marker.exe')),
          'silent run into the script\'s Path (a folder with a blank, created), exit 0 (%s)' % code)

    marker = os.path.join(destination, 'setup_marker.txt')
    deadline = time.time() + 15
    while time.time() < deadline and not os.path.exists(marker):
        time.sleep(0.1)
    time.sleep(0.2)
    text = open(marker, encoding='latin-1').read() if os.path.exists(marker) else ''
    args = re.search(r'^args=(.*)$', text, re.M)
    check(args is not None and args.group(1).rstrip().endswith('--first-run -s'),
          'Setup ran through the shell with its arguments and the command tail: %s'
          % (args.group(1) if args else 'no marker'))
    check(('sfxname=%s' % windows_path(installer)).lower() in text.lower(),
          '"sfxname" holds the installer\'s path')

    links = desktop_links(link_name)
    check(len(links) == 1, 'the shortcut is on the desktop: %s' % links)
    if links:
        with open(links[0], 'rb') as f:
            link = f.read()
        def holds(text):
            return text.encode() in link or text.encode('utf-16-le') in link
        check(link[:4] == b'\x4c\x00\x00\x00' and holds('setup_marker.exe') and
              holds('--from-link') and holds('Qbx test shortcut'),
              'the .lnk points to the installed program with its arguments and description')

    values = registry_values()
    name = windows_path(destination).replace(':', '%').replace('\\', '%')
    check(values.get(name) == windows_path(destination),
          'SavePath stored the destination under %s: %s' % (name, values))

    # A remembered destination wins over the script's Path.
    elsewhere = os.path.join(WORK, 'actions', 'Remembered')
    wine('reg', 'add', REGISTRY_KEY, '/v', name, '/t', 'REG_SZ', '/d', windows_path(elsewhere), '/f')
    code = Installer(installer, cwd, ['-s']).wait_exit()
    check(code == 0 and os.path.exists(os.path.join(elsewhere, 'readme.txt')),
          'the next run installs into the remembered folder (%s)' % code)
    time.sleep(0.5)  # its Setup

    for link in desktop_links(link_name):
        os.remove(link)
    wine('reg', 'delete', REGISTRY_KEY, '/f')


def test_shortcut_subfolder_stays_below_its_place():
    """A Shortcut subfolder that climbs out of the desktop, or names a drive,
    makes nothing and is reported; an ordinary one is made below the desktop."""
    print('shortcut subfolders stay below the desktop')
    prefix = wine_env()['WINEPREFIX']
    escaped = os.path.join(prefix, 'drive_c', 'tmp', 'qbx-esc')
    shutil.rmtree(escaped, ignore_errors=True)
    desktops = glob.glob(os.path.join(prefix, 'drive_c', 'users', '*', 'Desktop'))
    desktops.append(os.path.join(os.path.expanduser('~'), 'Desktop'))
    def cleanup():
        for desktop in desktops:
            for name in ('Z:', 'QbxSub'):
                shutil.rmtree(os.path.join(desktop, name), ignore_errors=True)
    cleanup()
    payload = fresh_folder('shortcut_src')
    write(os.path.join(payload, 'readme.txt'), b'payload')
    destination = os.path.join(WORK, 'shortcut_dest')
    shutil.rmtree(destination, ignore_errors=True)
    script = ('Path=%s\n'
              'Shortcut=D,readme.txt,..\\..\\..\\tmp\\qbx-esc,desc,escaped\n'
              'Shortcut=D,readme.txt,Z:\\zz,desc,drive\n'
              'Shortcut=D,readme.txt,QbxSub\\Inner,desc,inside\n' % windows_path(destination))
    installer = pack('shortcut_escape', ['shortcut_src/'], script)
    log = os.path.join(WORK, 'shortcut_escape.log')
    if os.path.exists(log):
        os.remove(log)
    cwd = fresh_folder('shortcut_cwd')
    # An error in a silent run shows the end-of-run box, then the dialog
    # with "Close" (as a CRC error does).
    run = Installer(installer, cwd, ['-s'], env={'QBXSFX_LOG': windows_path(log)})
    click(run.window('Error'), 1)
    dialog = run.window(START_TITLE, 30, lambda w: w.text(1) == 'Close')
    check(dialog.text(103).count('Cannot create folder') >= 2,
          'the pane names both refused subfolders: ' + dialog.text(103)[-200:])
    click(dialog, 1)
    code = run.wait_exit()
    check(code == 9, 'refused shortcut subfolders end with exit code 9 (%s)' % code)
    check(not os.path.exists(escaped), 'nothing was made outside the desktop (C:\\tmp\\qbx-esc)')
    check(not any(os.path.exists(os.path.join(d, 'Z:')) for d in desktops),
          'a drive-letter subfolder made no folder "Z:" on the desktop')
    inside = [os.path.join(d, 'QbxSub', 'Inner', 'inside.lnk') for d in desktops]
    check(any(os.path.exists(p) for p in inside), 'an ordinary subfolder is made below the desktop: %s' % inside)
    text = open(log, encoding='latin-1').read() if os.path.exists(log) else ''
    check(text.count('Cannot create folder') >= 2, 'the log names both refused subfolders: %r' % text[-300:])
    cleanup()


def test_translated_installer():
    """The worked example of docs/translations.md: the packer puts the German
    translation of examples/translation behind the module while it makes the
    installer, and its start dialog speaks German."""
    print('translated installer (docs/translations.md)')
    installer = os.path.join(WORK, 'setup-de.exe')
    subprocess.run([QBXPACK, 'create', '-q', '--sfx', MODULE, '--translation',
                    'de=' + os.path.join(ROOT, 'examples', 'translation', 'german.txt'), installer, 'tree/'],
                   check=True, cwd=WORK)
    destination = fresh_folder('translated')
    run = Installer(installer, destination)
    dialog = run.window('Qbxpack selbstentpackendes Archiv')
    check(dialog.text(1) == 'Installieren' and dialog.text(2) == 'Abbrechen',
          'the buttons are translated (%s)' % dialog.texts())
    check('Klicken Sie auf Installieren' in dialog.text(103), 'the default text is translated')
    shot('translated_installer_start_dialog', dialog)
    click(dialog, 1)
    code = run.wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'the translated installer installs (%s) %s' % (code, why))


def test_windows_packer():
    """qbxpack.exe makes an installer from a folder under Wine; the Windows
    module installs it, and the Linux packer lists it as the Windows one does."""
    print('Windows packer')
    packer = os.path.join(BUILD, 'qbxpack.exe')
    if not os.path.exists(packer):
        check(False, 'qbxpack.exe is built')
        return
    # The shared tree and names beyond ASCII and beyond the Windows code page.
    source = os.path.join(WORK, 'tree-intl')
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(TREE, source)
    write(os.path.join(source, '\u00dcbersicht', 'na\u00efve \u20ac \u65e5\u672c.txt'), b'international')
    write(os.path.join(source, '.hidden-notes.txt'), b'hidden from folder views')
    installer = os.path.join(WORK, 'made-on-windows.exe')
    if os.path.exists(installer):
        os.remove(installer)
    made = subprocess.run(['wine', packer, 'create', '-q', '--method', 'auto', '--solid', '--sfx',
                           windows_path(MODULE), 'made-on-windows.exe', 'tree-intl/'],
                          cwd=WORK, env=wine_env(), capture_output=True, text=True, errors='replace')
    check(made.returncode == 0 and os.path.exists(installer),
          'qbxpack.exe create exits with 0 (%d %s)' % (made.returncode, made.stderr[-300:]))
    if made.returncode != 0:
        return
    destination = fresh_folder('made-on-windows')
    code = Installer(installer, destination, ['-s']).wait_exit()
    same, why = same_tree(source, destination)
    check(code == 0 and same, 'the Windows module installs it, non-ASCII names too (%s) %s' % (code, why))
    listed = subprocess.run(['wine', packer, 'list', windows_path(installer)], env=wine_env(),
                            capture_output=True)
    native = subprocess.run([QBXPACK, 'list', installer], capture_output=True)
    check(listed.returncode == 0 and listed.stdout.replace(b'\r\n', b'\n') == native.stdout
          and '\u65e5\u672c'.encode() in native.stdout,
          'the Linux and the Windows packer list the same entries (UTF-8 names)')
    tested = wine(packer, 'test', windows_path(installer))
    check(tested.returncode == 0, 'qbxpack.exe test passes it (%d %s)' % (tested.returncode, tested.stderr))
    # Attributes as Windows has them: Wine shows a name beginning with a dot
    # as hidden; on Linux the packer keeps only the read-only bit.
    attributes = {}
    for line in native.stdout.decode('utf-8', 'replace').splitlines():
        fields = line.split('\t')
        if len(fields) > 4 and not line.startswith('Module:'):
            attributes[fields[0].replace('\\', '/')] = int(fields[4], 16)
    hidden = attributes.get('.hidden-notes.txt', 0)
    check(hidden & 0x02 and 'readme.txt' in attributes and
          not attributes['readme.txt'] & 0x02,
          'qbxpack.exe keeps the hidden attribute as Windows shows it (%#x)' % hidden)


def test_windows_packer_ntfs():
    """qbxpack.exe --ntfs stores every file's and folder's security
    descriptor as Windows has it (a stream given with --stream goes with
    them); the Linux packer lists the sub-blocks; the Windows module puts
    them back. Wine keeps descriptors but lists no named streams
    (FindFirstStreamW finds none), so the streams read by --ntfs itself
    are left to the unit test of the reader."""
    print('Windows packer: --ntfs')
    packer = os.path.join(BUILD, 'qbxpack.exe')
    probe = os.path.join(BUILD, 'security_probe.exe')
    source = fresh_folder('ntfs-win')
    write(os.path.join(source, 'a.txt'), b'plain file\r\n')
    write(os.path.join(source, 'secured.txt'), b'owner only\r\n')
    write(os.path.join(source, 'sub', 'b.txt'), b'in a folder\r\n')
    write(os.path.join(WORK, 'extra_src'), b'stream content\r\n' * 30)
    user = 'S-1-5-21-0-0-0-1000'
    sddl = 'O:%sG:S-1-5-21-0-0-0-513D:P(A;;FA;;;%s)' % (user, user)
    made = wine(probe, 'set', sddl, windows_path(os.path.join(source, 'secured.txt')))
    check(made.returncode == 0, 'the source file gets an owner-only DACL')
    before = wine(probe, 'show', windows_path(os.path.join(source, 'secured.txt'))).stdout.strip()
    installer = os.path.join(WORK, 'ntfs-win.exe')
    made = subprocess.run(['wine', packer, 'create', '-q', '--ntfs', '--stream', 'ntfs-win/a.txt:extra=extra_src',
                           '--sfx', windows_path(MODULE), 'ntfs-win.exe', 'ntfs-win/'],
                          cwd=WORK, env=wine_env(), capture_output=True, text=True, errors='replace')
    check(made.returncode == 0, 'qbxpack.exe create --ntfs exits with 0 (%d %s)' %
          (made.returncode, made.stderr[-300:]))
    if made.returncode != 0:
        return
    listed = subprocess.run([QBXPACK, 'list', installer], capture_output=True, text=True)
    names = [line.split('\t')[0] for line in listed.stdout.splitlines()[1:]]
    check(names == ['a.txt', 'a.txt:extra', 'a.txt (security descriptor)', 'secured.txt',
                    'secured.txt (security descriptor)', 'sub', 'sub (security descriptor)', 'sub\\b.txt',
                    'sub\\b.txt (security descriptor)'],
          'the listing shows the stream and a descriptor for every file and folder: %s' % names)
    destination = fresh_folder('ntfs-win-out')
    code = Installer(installer, destination, ['-s']).wait_exit()
    check(code == 0, 'the installer exits with 0 (%s)' % code)
    with open(os.path.join(destination, 'a.txt:extra'), 'rb') as f:
        check(f.read() == b'stream content\r\n' * 30, 'the stream is written beside its file')
    after = wine(probe, 'show', windows_path(os.path.join(destination, 'secured.txt'))).stdout.strip()
    others = os.stat(os.path.join(destination, 'secured.txt')).st_mode & 0o007
    check(after == before and ('(A;;FA;;;%s)' % user) in after and others == 0,
          'the installed file has the source file\'s owner, group and DACL: %s / %s' % (before, after))
    plain = wine(probe, 'show', windows_path(os.path.join(destination, 'a.txt'))).stdout.strip()
    check(plain == wine(probe, 'show', windows_path(os.path.join(source, 'a.txt'))).stdout.strip(),
          'a file without a DACL of its own gets the descriptor it had: %s' % plain)


def sign_installer(installer, name, description):
    """Signs a copy of installer (WORK/name.exe) with a throw-away certificate;
    returns its path and a verify() that gives (ok, osslsigncode's output),
    or (None, None) when the signing tools are missing (a failed check)."""
    if shutil.which('osslsigncode') is None or shutil.which('openssl') is None:
        check(False, 'osslsigncode and openssl are installed (scripts/bootstrap.sh)')
        return None, None
    keys = fresh_folder(name + '_keys')
    key, cert = os.path.join(keys, 'key.pem'), os.path.join(keys, 'cert.pem')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                    '-out', cert, '-days', '2', '-subj', '/CN=qbxsfx throw-away test signer'],
                   check=True, capture_output=True)
    signed = os.path.join(WORK, name + '.exe')
    if os.path.exists(signed):
        os.remove(signed)
    subprocess.run(['osslsigncode', 'sign', '-certs', cert, '-key', key, '-n', description,
                    '-h', 'sha256', '-in', installer, '-out', signed], check=True, capture_output=True)

    def verify():
        r = subprocess.run(['osslsigncode', 'verify', '-CAfile', cert, '-in', signed],
                           capture_output=True, text=True, errors='replace')
        return r.returncode == 0 and 'Signature verification: ok' in r.stdout, r.stdout + r.stderr
    return signed, verify


def test_signed_installer():
    """An installer signed after it was made (an Authenticode signature in
    the certificate table at the end of the file, behind the archive) still
    installs, and its signature still verifies after the run."""
    print('signed installer')
    signed, verify = sign_installer(PLAIN, 'signed', 'qbxsfx test installer')
    if signed is None:
        return

    ok, text = verify()
    check(ok, 'the signed installer verifies before the run ' + ('' if ok else text[-400:]))
    with open(signed, 'rb') as f:
        before = f.read()
    check(len(before) > os.path.getsize(PLAIN), 'the signature is appended after the archive')
    destination = fresh_folder('signed-run')
    code = Installer(signed, destination, ['-s']).wait_exit()
    check(code == 0, 'the signed installer exits with 0 (%s)' % code)
    same, why = same_tree(TREE, destination)
    check(same, 'the signed installer extracts the tree ' + why)
    with open(signed, 'rb') as f:
        check(f.read() == before, 'the run leaves the signed file as it was')
    ok, text = verify()
    check(ok, 'the signature verifies after the run ' + ('' if ok else text[-400:]))
    tested = subprocess.run([QBXPACK, 'test', '-q', signed], capture_output=True, text=True)
    if 'test' in subprocess.run([QBXPACK, '--help'], capture_output=True, text=True).stdout:
        check(tested.returncode == 0, 'qbxpack test passes the signed installer (%d %s)' %
              (tested.returncode, tested.stderr))


# ---- branding -----------------------------------------------------------------

def png_file(width, height, pixel):
    """An RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def icon_file(images):
    """An icon file of (size, PNG) images."""
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for size, png in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return head + entries + data


BRAND_GREEN = (30, 160, 60)
ICON_COLOURS = {16: (0, 128, 128), 32: (200, 0, 200), 48: (0, 0, 200), 256: (255, 140, 0)}


def branded_installer():
    """The tree as an installer with an icon of one colour per size, a flat
    green side picture and the author's file properties."""
    icon = os.path.join(WORK, 'brand.ico')
    write(icon, icon_file([(size, png_file(size, size, lambda x, y, c=colour: c + (255,)))
                           for size, colour in sorted(ICON_COLOURS.items())]))
    logo = os.path.join(WORK, 'brand-side.png')
    write(logo, png_file(184, 604, lambda x, y: BRAND_GREEN + (255,)))
    return pack('branded', ['tree/'], options=[
        '--icon', icon, '--logo', logo,
        '--version-info', 'ProductName=Example Tool',
        '--version-info', 'CompanyName=Example Ltd',
        '--version-info', 'FileDescription=Example Tool Setup',
        '--version-info', 'FileVersion=2.5.1',
        '--version-info', 'ProductVersion=2.5.1 beta',
        '--version-info', 'LegalCopyright=\u00a9 2026 Example Ltd'])


def test_branded_installer():
    """qbxpack create --icon --logo --version-info: Windows reads the icon
    (each size its own image), the side picture and the file properties
    back from the installer; the start dialog shows the picture in the
    panel at 96 and 192 DPI; the installer installs, lists, and signs and
    verifies like any other."""
    print('branded installer')
    if '--icon' not in PACKER_OPTIONS:
        check(False, 'qbxpack create knows --icon')
        return
    installer = branded_installer()
    probe = wine(os.path.join(BUILD, 'resource_probe.exe'), windows_path(installer))
    values = dict(line.split('=', 1) for line in probe.stdout.splitlines() if '=' in line)
    for key, want in (('ProductName', 'Example Tool'), ('CompanyName', 'Example Ltd'),
                      ('FileDescription', 'Example Tool Setup'), ('FileVersion', '2.5.1'),
                      ('ProductVersion', '2.5.1 beta'), ('LegalCopyright', '\u00a9 2026 Example Ltd'),
                      ('OriginalFilename', 'qbxsfx.exe'), ('FileVersionNumbers', '2.5.1.0'),
                      ('ProductVersionNumbers', '2.5.1.0'), ('bitmap101', '184x604')):
        check(values.get(key) == want, 'the system reads %s back: %r' % (key, values.get(key)))
    for size in (16, 32, 48):
        colour = values.get('icon%d' % size, '')
        check(colour == '%d,%d,%d' % ICON_COLOURS[size],
              'icon 100 at %d pixels is the file\'s %d-pixel image (%s)' % (size, size, colour))
    listing = subprocess.run([QBXPACK, 'list', installer], capture_output=True, text=True).stdout
    check(listing.startswith('Module: qbxsfx ') and 'Windows x86-64' in listing.split('\n')[0],
          'qbxpack list names the module of the branded installer: ' + listing.split('\n')[0])

    # The side picture fills the panel at each scaling: green pixels on the
    # screen as many as the panel has (92 x 302 at 96 DPI).
    try:
        for dpi in (96, 192):
            set_dpi(dpi)
            destination = fresh_folder('branded_%d' % dpi)
            run = Installer(installer, destination)
            dialog = start_dialog(run)
            path = shot('branded_start_dialog_%d' % dpi, dialog)
            green = colour_count(screenshot('branded_screen_%d' % dpi), (0, 0, 1280, 1024), BRAND_GREEN)
            want = 92 * 302 * (dpi / 96) ** 2
            check(0.85 * want <= green <= 1.15 * want,
                  '%d DPI: the side picture fills the panel (%d green pixels, %d expected; %s)' %
                  (dpi, green, want, path[0]))
            click(dialog, 2)
            run.wait_exit()
    finally:
        set_dpi(96)

    destination = fresh_folder('branded_silent')
    code = Installer(installer, destination, ['-s']).wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'the branded installer installs silently (%s) %s' % (code, why))
    tested = subprocess.run([QBXPACK, 'test', '-q', installer], capture_output=True, text=True)
    check(tested.returncode == 0, 'qbxpack test passes the branded installer (%s)' % tested.stderr)

    signed, verify = sign_installer(installer, 'branded-signed', 'Example Tool Setup')
    if signed is None:
        return
    ok, text = verify()
    check(ok, 'the signed branded installer verifies ' + ('' if ok else text[-300:]))
    destination = fresh_folder('branded_signed_run')
    code = Installer(signed, destination, ['-s']).wait_exit()
    same, why = same_tree(TREE, destination)
    check(code == 0 and same, 'the signed branded installer installs (%s) %s' % (code, why))
    tested = subprocess.run([QBXPACK, 'test', '-q', signed], capture_output=True, text=True)
    check(tested.returncode == 0, 'qbxpack test passes the signed branded installer (%s)' % tested.stderr)


def main():
    global BUILD, WORK, MODULE, QBXPACK, TREE, PLAIN, SPY, PACKER_OPTIONS
    ensure_display()
    BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(ROOT, 'build', 'win64'))
    MODULE = os.path.join(BUILD, 'qbxsfx.exe')
    QBXPACK = os.path.abspath(os.environ.get('QBXPACK', os.path.join(ROOT, 'build', 'native',
                                                                      'qbxpack')))
    for needed in (MODULE, QBXPACK, os.path.join(BUILD, 'window_spy.exe'),
                   os.path.join(BUILD, 'setup_marker.exe'), os.path.join(BUILD, 'security_probe.exe'),
                   os.path.join(BUILD, 'resource_probe.exe')):
        if not os.path.exists(needed):
            print('run_installer_tests: %s missing' % needed, file=sys.stderr)
            return 1
    WORK = os.path.join(BUILD, 'wine-installer-tests')
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    prepare_prefix()
    PACKER_OPTIONS = packer_options()
    TREE = make_tree(os.path.join(WORK, 'tree'))
    PLAIN = pack('plain', ['tree/'])
    SPY = Spy(os.path.join(BUILD, 'window_spy.exe'), WORK)

    only = os.environ.get('QBX_INSTALLER_TESTS', '')
    tests = [test_module, test_silent, test_coded_installers, test_interactive_install, test_cancel_before_install,
             test_cancel_while_extracting, test_replace, test_password, test_licence,
             test_crc_error, test_temp_mode, test_script_actions, test_translated_installer,
             test_windows_packer, test_windows_packer_ntfs, test_signed_installer, test_branded_installer,
             test_shortcut_subfolder_stays_below_its_place, test_volume_sets, test_streams_and_security, test_links_in_destination, test_stream_and_device_names, test_renamed_volume_set]
    try:
        return run_tests('installer', tests, only, after_each=SPY.fresh, timed=True)
    finally:
        SPY.stop()


if __name__ == '__main__':
    sys.exit(main())

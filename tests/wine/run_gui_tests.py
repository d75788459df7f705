#!/usr/bin/env python3
"""GUI tests of the Windows front end under Wine and Xvfb (x86-64 only).

Drives tests/wine/dialog_demo.cpp with real X input (xdotool) and saves
screenshots into build/screenshots/. The demo writes the screen centres and
texts of every dialog's controls into controls.txt when the dialog becomes
active, and the user's answers into demo_result.txt.

Usage: run_gui_tests.py [build dir]   (default build/win64)
Re-runs itself under xvfb-run when there is no display.
"""
import binascii
import os
import re
import shutil
import subprocess
import sys
import time

from harness import check, ensure_display, run_tests, started

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SHOTS = os.path.join(ROOT, 'build', 'screenshots')
START_TITLE = 'Qbxpack self-extracting archive'
IDRETRY = 4



# ---- environment ------------------------------------------------------------

def wine_env(extra_overrides='', browser=False):
    """No .NET or HTML engine (Wine would offer to download them); no browser
    object either unless asked for: HTML panes then fall back at once."""
    env = dict(os.environ)
    env.setdefault('WINEPREFIX', os.path.join(ROOT, 'build', 'wineprefix'))
    env['WINEDEBUG'] = '-all'
    overrides = 'mscoree,mshtml=' if browser else 'mscoree,mshtml=;ieframe='
    if extra_overrides:
        overrides += ';' + extra_overrides
    env['WINEDLLOVERRIDES'] = overrides
    return env


def prepare_prefix():
    """Windows unmanaged by a window manager: under a bare Xvfb, Wine waits two
    seconds for every hidden managed window to be withdrawn (there is nobody
    to confirm it), and draws no caption."""
    subprocess.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Managed',
                    '/t', 'REG_SZ', '/d', 'N', '/f'], env=wine_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)


# ---- one run of the demo ----------------------------------------------------

class Run:
    def __init__(self, name, program, args, overrides='', browser=False):
        self.name = name
        self.browser = browser
        self.dir = os.path.join(WORK, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.program = program
        self.args = args
        self.overrides = overrides
        self.proc = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self):
        self.proc = subprocess.Popen(['wine', self.program] + self.args, cwd=self.dir,
                                     env=wine_env(self.overrides, self.browser),
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        started.append(self.proc)
        return self

    def windows(self):
        """Every activation block of controls.txt: (title, rect, {id: [(x, y, text)]},
        [system icon of each icon control], {id: [screen rect]})."""
        try:
            with open(self.path('controls.txt'), encoding='latin-1') as f:
                lines = f.read().split('\n')
        except FileNotFoundError:
            return []
        blocks = []
        current = None
        for line in lines:
            if line.startswith('window '):
                parts = line.split(' ', 5)
                current = (parts[5] if len(parts) > 5 else '',
                           tuple(int(v) for v in parts[1:5]), {}, [], {})
            elif line.startswith('control ') and current is not None:
                parts = line.split(' ', 4)
                current[2].setdefault(int(parts[1]), []).append(
                    (int(parts[2]), int(parts[3]), parts[4] if len(parts) > 4 else ''))
            elif line.startswith('rect ') and current is not None:
                parts = line.split(' ')
                current[4].setdefault(int(parts[1]), []).append(tuple(int(v) for v in parts[2:6]))
            elif line.startswith('icon ') and current is not None:
                current[3].append(line.split(' ')[2])
            elif line == 'end' and current is not None:
                blocks.append(current)
                current = None
        return blocks

    def wait_window(self, title, after=0, timeout=30):
        """The first activation block after the first `after` ones whose title
        contains title."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            blocks = self.windows()
            for block in blocks[after:]:
                if title in block[0]:
                    time.sleep(0.4)  # let it paint
                    return block, blocks.index(block) + 1
            if self.proc.poll() is not None:
                break
            time.sleep(0.2)
        raise TimeoutError('%s: no window "%s" (blocks: %s)' %
                           (self.name, title, [b[0] for b in self.windows()]))

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise

    def result(self):
        try:
            with open(self.path('demo_result.txt'), encoding='latin-1') as f:
                return f.read()
        except FileNotFoundError:
            return ''


def control(block, control_id):
    return block[2][control_id][0]


def click(block, control_id):
    x, y, _ = control(block, control_id)
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], check=True)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(['xdotool', 'type', '--delay', '30', text], check=True)


def keys(*names):
    subprocess.run(['xdotool', 'key', '--delay', '30'] + list(names), check=True)


def screenshot(name, *blocks):
    """The screen, cut to the given windows (with a margin) when given."""
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + '.png')
    command = ['import', '-window', 'root']
    if blocks:
        left = max(0, min(b[1][0] for b in blocks) - 16)
        top = max(0, min(b[1][1] for b in blocks) - 16)
        right = max(b[1][2] for b in blocks) + 16
        bottom = max(b[1][3] for b in blocks) + 16
        command += ['-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top), '+repage']
    subprocess.run(command + [path], check=True)
    return path, (left, top) if blocks else (0, 0)


def colour_count(path, box, colour):
    """Pixels of exactly colour (r, g, b) inside box (left, top, right, bottom)."""
    left, top, right, bottom = box
    # Crops are in screen coordinates; the file may itself be a crop.
    path, (x0, y0) = path
    left, top, right, bottom = left - x0, top - y0, right - x0, bottom - y0
    out = subprocess.run(['convert', path, '-crop', '%dx%d+%d+%d' % (right - left, bottom - top,
                                                                    left, top),
                          '+repage', '-format', '%c', 'histogram:info:-'],
                         capture_output=True, text=True, check=True).stdout
    want = '(%d,%d,%d)' % colour
    total = 0
    for line in out.splitlines():
        m = re.match(r'\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)', line)
        if m and '(%s,%s,%s)' % m.group(2, 3, 4) == want:
            total += int(m.group(1))
    return total


def rgb_pixels(shot, box):
    """The pixels of box (screen coordinates) of a screenshot as rows of (r, g, b)."""
    path, (x0, y0) = shot
    left, top, right, bottom = box
    width, height = right - left, bottom - top
    data = subprocess.run(['convert', path, '-crop', '%dx%d+%d+%d' % (width, height, left - x0,
                                                                      top - y0),
                           '+repage', '-depth', '8', 'rgb:-'], capture_output=True,
                          check=True).stdout
    return [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


# ---- translation blocks -----------------------------------------------------

def key(prefix, qualifier, text):
    return '%08x' % binascii.crc32((prefix + qualifier + text).encode('latin-1'))


def block(entries):
    """The translated-message block: the marker line, then key="text" lines."""
    lines = ['***messages**  test translation']
    for (prefix, qualifier, text), translated in entries:
        escaped = translated.replace('\\', '\\\\').replace('\n', '\\n')
        lines.append('%s="%s"' % (key(prefix, qualifier, text), escaped))
    return ('\r\n'.join(lines) + '\r\n').encode('latin-1')


def translated_copy(name, entries):
    path = os.path.join(WORK, name + '.exe')
    with open(DEMO, 'rb') as f:
        data = f.read()
    with open(path, 'wb') as f:
        f.write(data + block(entries))
    return path


# ---- the tests --------------------------------------------------------------

def test_module_bytes():
    print('module bytes')
    signature_prefix = b'Qbx!\x1a\x07'
    for path in (DEMO, os.path.join(BUILD, 'qbxsfx.exe')):
        with open(path, 'rb') as f:
            data = f.read()
        check(b'***messages**' not in data, os.path.basename(path) + ': no translation marker')
        check(signature_prefix not in data, os.path.basename(path) + ': no archive signature')


def test_string_table():
    print('string table')
    run = Run('strings', DEMO, ['strings']).start()
    code = run.wait_exit()
    check(code == 0 and 'mismatches=0' in run.result(),
          'LoadStringA gives the built-in English text for every id: ' +
          run.result().strip().replace('\n', ' | ')[-120:])


def test_start_dialog_with_errors():
    print('start dialog: a run with an error line')
    run = Run('start_errors', DEMO, ['start', '--errors']).start()
    dialog, seen = run.wait_window(START_TITLE)
    screenshot('start_dialog_default_text', dialog)
    check(run.result().startswith('translated=0 rightToLeft=0'),
          "the module's own marker text is not taken for a translation block")
    check(control(dialog, 1)[2] == 'Install', 'Install reads "Install" before the run')
    click(dialog, 1)
    box, seen = run.wait_window('Error', seen)
    box_texts = ' '.join(c[2] for cs in box[2].values() for c in cs)
    check('Some installation files are corrupt.' in box_texts,
          'the end-of-run box names corrupt files for exit code 3')
    path = screenshot('start_dialog_error_box', dialog, box)
    pane = control(dialog, 103)
    # The pane: 264 x 131 dialog units around its centre; generous box.
    left, top, right, bottom = dialog[1]
    red = colour_count(path, (pane[0] - 250, pane[1] - 110, pane[0] + 250, pane[1] + 110),
                       (160, 0, 0))
    check(red > 20, 'the error line is drawn in dark red (%d pixels of 160,0,0)' % red)
    click(box, 1)
    dialog, seen = run.wait_window(START_TITLE, seen)
    check(control(dialog, 1)[2] == 'Close', 'after the run with errors Install reads "Close"')
    screenshot('start_dialog_close', dialog)
    click(dialog, 1)
    code = run.wait_exit()
    result = run.result()
    check(code == 3 and 'dialog=1 runState=0 errorCount=1 finished=1 exit=3' in result,
          'Close ends the dialog; exit code 3 (%s, %s)' % (code, result.strip().split('\n')[-1]))


def test_start_dialog_cancel():
    print('start dialog: Cancel before Install')
    run = Run('start_cancel', DEMO, ['start']).start()
    dialog, seen = run.wait_window(START_TITLE)
    # Browse opens the shell's folder browser owned by the dialog.
    click(dialog, 102)
    browser, seen = run.wait_window('', seen)
    texts = ' '.join(c[2] for cs in browser[2].values() for c in cs)
    check('Select destination folder' in texts, 'Browse shows the folder browser with message 100')
    screenshot('start_dialog_browse', dialog, browser)
    keys('Escape')
    dialog, seen = run.wait_window(START_TITLE, seen)
    click(dialog, 2)
    code = run.wait_exit()
    check(code == 255 and 'dialog=0 runState=2' in run.result(),
          'Cancel closes with runState Closing and exit code 255 (%s)' % code)


def test_start_dialog_clean_run():
    print('start dialog: a clean run ends by itself')
    run = Run('start_clean', DEMO, ['start']).start()
    dialog, _ = run.wait_window(START_TITLE)
    click(dialog, 1)
    code = run.wait_exit()
    result = run.result()
    check(code == 0 and 'dialog=1 runState=0 errorCount=0 finished=0 exit=0' in result,
          'Install without errors ends the dialog with 1 and exit code 0 (%s)' % code)
    check('destination=' in result, 'the destination was entered and remembered')


def test_start_dialog_cancel_while_extracting():
    print('start dialog: Cancel while extracting, no error logged')
    run = Run('start_cancel_running', DEMO, ['start', '--slow']).start()
    dialog, seen = run.wait_window(START_TITLE)
    click(dialog, 1)
    time.sleep(1.0)
    click(dialog, 2)
    code = run.wait_exit()
    result = run.result()
    # The run ends through the user break of the next break check.
    check(code == 255 and 'Error' not in [b[0] for b in run.windows()],
          'the dialog closes at once, no end-of-run box, exit code 255 (%s)' % code)


def test_start_dialog_fatal_error():
    print('start dialog: a fatal error during the run')
    run = Run('start_fatal', DEMO, ['start', '--fatal']).start()
    dialog, seen = run.wait_window(START_TITLE)
    click(dialog, 1)
    time.sleep(1.5)
    screenshot('start_dialog_fatal_close', dialog)
    check(run.proc.poll() is None, 'after the fatal error the dialog waits for the user')
    click(dialog, 1)
    code = run.wait_exit()
    check(code == 2, '"Close" ends the process with the fatal code 2 (%s)' % code)


def test_start_dialog_silent():
    print('start dialog: silent mode 1')
    run = Run('start_silent', DEMO, ['start', '--silent=1']).start()
    code = run.wait_exit()
    check(code == 0 and run.windows() == [] and 'dialog=1' in run.result(),
          'a clean silent run never shows a window (%s)' % code)

    run = Run('start_silent_errors', DEMO, ['start', '--silent=1', '--errors']).start()
    box, seen = run.wait_window('Error')
    click(box, 1)
    dialog, seen = run.wait_window(START_TITLE, seen)
    check(control(dialog, 1)[2] == 'Close', 'with errors the box is shown, then the dialog with '
                                            '"Close"')
    click(dialog, 1)
    check(run.wait_exit() == 3, 'silent run with errors ends with exit code 3')


def replace_run(name, answer_button, stamp='5A2B6C20'):
    run = Run(name, DEMO, ['replace', 'existing.txt', '7654321', stamp])
    with open(run.path('existing.txt'), 'wb') as f:
        f.write(b'x' * 1234567)
    run.start()
    dialog, seen = run.wait_window('Confirm file replace')
    return run, dialog, seen


def test_replace_dialog():
    print('replace dialog')
    run, dialog, seen = replace_run('replace_yes', 108)
    screenshot('replace_dialog', dialog)
    sizes = control(dialog, 104)[2] + ' / ' + control(dialog, 105)[2]
    check(re.fullmatch(r'1\D234\D567 bytes / 7\D654\D321 bytes', sizes) is not None,
          'sizes grouped by three: ' + sizes)
    check(control(dialog, 107)[2].startswith('modified on ') and '2025' in control(dialog, 107)[2],
          'new date from the MS-DOS stamp: ' + control(dialog, 107)[2])
    check(control(dialog, 106)[2].startswith('modified on '), 'existing file date shown')
    click(dialog, 108)
    run.wait_exit()
    check('answer=Y name=existing.txt overwriteAll=0' in run.result(), 'Yes gives Y')

    cases = [('replace_no', 109, 'answer=N name=existing.txt overwriteAll=0 skipAll=0'),
             ('replace_yes_all', 111, 'answer=Y name=existing.txt overwriteAll=1'),
             ('replace_no_all', 112, 'answer=N name=existing.txt overwriteAll=0 skipAll=1'),
             ('replace_cancel', 113, 'answer=C name=existing.txt overwriteAll=0 skipAll=0 '
                                     'runState=1')]
    for name, button, expected in cases:
        run, dialog, seen = replace_run(name, button)
        click(dialog, button)
        run.wait_exit()
        check(expected in run.result(), '%s: %s' % (name, run.result().strip().split('\n')[-1]))

    # Rename with a new name.
    run, dialog, seen = replace_run('replace_rename', 110)
    click(dialog, 110)
    rename, seen = run.wait_window('Rename', seen)
    check(control(rename, 101)[2] == 'existing.txt', 'the rename dialog shows the old name')
    click(rename, 102)
    keys('End')
    keys(*(['BackSpace'] * 20))
    type_text('renamed.txt')
    time.sleep(0.3)
    screenshot('rename_dialog', rename)
    click(rename, 1)
    run.wait_exit()
    check('answer=R name=renamed.txt' in run.result(),
          'Rename with a new name gives R and the name: ' + run.result().strip().split('\n')[-1])

    # Rename, then Cancel there: the question comes back; No then gives N.
    run, dialog, seen = replace_run('replace_rename_cancel', 110)
    click(dialog, 110)
    rename, seen = run.wait_window('Rename', seen)
    click(rename, 2)
    dialog, seen = run.wait_window('Confirm file replace', seen)
    click(dialog, 109)
    run.wait_exit()
    check('answer=N name=existing.txt' in run.result(),
          'Cancel in the rename dialog asks again; No gives N')


def test_password_dialog():
    print('password dialog')
    run = Run('password_ok', DEMO, ['password', 'C:\\data\\secret.dat']).start()
    dialog, _ = run.wait_window('Enter password')
    check(control(dialog, 102)[2] == 'C:\\data\\secret.dat', 'the name is shown')
    click(dialog, 101)
    type_text('Open Sesame 1')
    time.sleep(0.3)
    screenshot('password_dialog', dialog)
    click(dialog, 1)
    run.wait_exit()
    check('ok=1 password=Open Sesame 1 runState=0' in run.result(), 'OK gives the typed password')

    run = Run('password_cancel', DEMO, ['password', 'secret.dat']).start()
    dialog, _ = run.wait_window('Enter password')
    click(dialog, 2)
    run.wait_exit()
    check('ok=0 password= runState=1' in run.result(), 'Cancel empties and cancels the run')


def test_license_dialog():
    print('licence dialog')
    text = ('<p><b>Licence agreement</b></p><p>You may install and use this program on any '
            'number of computers.</p><p>It comes &quot;as is&quot;, without any warranty.</p>')
    run = Run('license_accept', DEMO, ['license', 'Demo licence', text]).start()
    dialog, _ = run.wait_window('Demo licence')
    check(control(dialog, 1)[2] == 'Accept' and control(dialog, 2)[2] == 'Decline',
          'Accept and Decline')
    screenshot('license_dialog', dialog)
    click(dialog, 1)
    run.wait_exit()
    check('accepted=1' in run.result(), 'Accept gives 1')

    run = Run('license_decline', DEMO, ['license', '', 'Plain terms.']).start()
    dialog, _ = run.wait_window('License')
    click(dialog, 2)
    run.wait_exit()
    check('accepted=0' in run.result(), 'Decline gives 0 (title kept without a script title)')

    run = Run('license_empty', DEMO, ['license', 'x', '']).start()
    run.wait_exit()
    check('accepted=1' in run.result() and len(run.windows()) == 0,
          'no licence text: accepted at once, nothing shown')


# An author's HTML text (the demo's): a heading, a list, bold, a link.
AUTHOR_HTML = ('<h2>Demo Suite 2.0</h2><p>This installs <b>Demo Suite</b> on your computer:</p>'
               '<ul><li>the <b>editor</b></li><li>the viewer</li><li>the manuals</li></ul>'
               '<p>News: <a href="https://example.com/demo">the project page</a>.</p>')
# Its plain-text rendering as controls.txt lists it (line ends as blanks).
AUTHOR_PLAIN = ('Demo Suite 2.0This installs Demo Suite on your computer:    the editorthe '
                'viewerthe manualsNews: the project page.    ')


def view_result(run):
    m = re.search(r'view loaded=(\d) waited=(\d+) runState=(\d)', run.result())
    return (int(m.group(1)), int(m.group(2)), int(m.group(3))) if m else None


def visible_window_names():
    """Names of every visible window on the display (all processes)."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.'],
                         capture_output=True, text=True).stdout.split()
    names = set()
    for window in ids:
        name = subprocess.run(['xdotool', 'getwindowname', window], capture_output=True,
                              text=True).stdout.strip()
        if name:
            names.add(name)
    return names


def test_html_text_fallback():
    print('HTML texts without a browser object')
    run = Run('html_no_browser', DEMO, ['start', '--html']).start()
    dialog, _ = run.wait_window(START_TITLE)
    screenshot('start_dialog_html_fallback', dialog)
    check(view_result(run) is not None and view_result(run)[0] == 0,
          'no browser object: the page is not loaded (%s)' % (view_result(run),))
    check(control(dialog, 103)[2] == AUTHOR_PLAIN,
          'the text pane shows the plain-text rendering: ' + control(dialog, 103)[2])
    click(dialog, 2)
    check(run.wait_exit() == 255, 'Cancel after the fallback')

    run = Run('html_license', DEMO, ['license', 'Demo licence', AUTHOR_HTML]).start()
    dialog, _ = run.wait_window('Demo licence')
    screenshot('license_dialog_html_fallback', dialog)
    check(control(dialog, 101)[2] == AUTHOR_PLAIN,
          'the licence text shows the plain-text rendering: ' + control(dialog, 101)[2])
    click(dialog, 1)
    run.wait_exit()
    check('accepted=1' in run.result(), 'Accept after the fallback')


def test_html_browser_without_document():
    print("HTML text with Wine's browser object, which never gets a document")
    run = Run('html_no_document', DEMO, ['start', '--html'], browser=True).start()
    # The dialog is shown while the view waits, then the fallback follows.
    dialog, seen = run.wait_window(START_TITLE)
    deadline = time.time() + 30
    while view_result(run) is None and time.time() < deadline and run.proc.poll() is None:
        time.sleep(0.2)
    result = view_result(run)
    check(result is not None and result[0] == 0 and result[1] >= 10000 and result[2] == 0,
          'the view waits 10 s for a document, then falls back (%s)' % (result,))
    time.sleep(0.5)
    names = visible_window_names()
    check(names <= {START_TITLE, 'Default IME', 'Wine Desktop'} and START_TITLE in names,
          'no other window (no engine download prompt) on the display: %s' % sorted(names))
    dialog = run.windows()[-1]
    screenshot('start_dialog_html_no_document', dialog)
    texts = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', START_TITLE],
                           capture_output=True, text=True).stdout.split()
    check(len(texts) == 1, 'one start dialog')
    click(dialog, 2)
    check(run.wait_exit() == 255, 'Cancel after the fallback')


def test_html_cancel_while_waiting():
    print('HTML text: Cancel while the view waits for a document')
    run = Run('html_cancel_wait', DEMO, ['start', '--html'], browser=True).start()
    dialog, _ = run.wait_window(START_TITLE)
    check(view_result(run) is None, 'the dialog is shown while the view still waits')
    click(dialog, 2)
    code = run.wait_exit()
    result = view_result(run)
    # runState 2 (Closing) when the view returned: Cancel was handled inside the wait.
    check(code == 255 and result is not None and result[2] == 2 and result[1] < 10000,
          'Cancel ends the wait and the dialog (exit %s, view %s)' % (code, result))


def test_next_volume_dialog():
    print('next volume dialog')
    run = Run('nextvol_cancel', DEMO, ['nextvol', 'C:\\setup\\setup.part2.exe']).start()
    dialog, seen = run.wait_window('Next volume is required')
    check(control(dialog, 101)[2] == 'C:\\setup\\setup.part2.exe', 'the expected volume is shown')
    screenshot('next_volume_dialog', dialog)
    click(dialog, 102)
    browse, seen = run.wait_window('Next volume', seen)
    screenshot('next_volume_open_file_dialog', dialog, browse)
    keys('Escape')
    dialog, seen = run.wait_window('Next volume is required', seen)
    click(dialog, 2)
    run.wait_exit()
    check('ok=0 path=C:\\setup\\setup.part2.exe runState=0' in run.result(),
          'Cancel gives false and leaves runState alone')


GERMAN = [
    (('$', 'STARTDLG', START_TITLE), 'Qbxpack selbstentpackendes Archiv'),
    (('$', 'STARTDLG', 'Install'), 'Installieren'),
    (('$', 'STARTDLG', 'Cancel'), 'Abbrechen'),
    (('$', 'STARTDLG', '&Destination folder'), '&Zielordner'),
    (('$', 'STARTDLG', 'Bro&wse...'), '&Durchsuchen...'),
    (('$', 'STARTDLG', 'Installation progress'), 'Installationsfortschritt'),
    (('s', '', 'Close'), 'Schliessen'),
    (('s', '', 'Error'), 'Fehler'),
    (('s', '', 'Extracting %s'), 'Entpacke %s'),
    (('s', '', 'CRC failed in %s'), 'CRC-Fehler in %s'),
    (('s', '', 'Some installation files are corrupt.\nPlease download a fresh copy and retry '
                'the installation'),
     'Einige Installationsdateien sind beschaedigt.\nBitte laden Sie eine neue Kopie.'),
    (('s', '', '<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>'),
     '<ul><li>Klicken Sie auf <b>Installieren</b>, um zu entpacken.</li><br><br>'),
]


def test_translated_module():
    print('translated module')
    base = Run('start_plain_size', DEMO, ['start']).start()
    plain, _ = base.wait_window(START_TITLE)
    click(plain, 2)
    base.wait_exit()

    program = translated_copy('demo_german', GERMAN + [(('$', 'STARTDLG', ''), '150*100')])
    run = Run('translated', program, ['start', '--errors']).start()
    dialog, seen = run.wait_window('Qbxpack selbstentpackendes Archiv')
    screenshot('translated_start_dialog', dialog)
    check(run.result().startswith('translated=1 rightToLeft=0'), 'the appended block is found')
    check(control(dialog, 1)[2] == 'Installieren' and control(dialog, 102)[2] == '&Durchsuchen...',
          'control texts translated')
    width = dialog[1][2] - dialog[1][0]
    plain_width = plain[1][2] - plain[1][0]
    height = dialog[1][3] - dialog[1][1]
    plain_height = plain[1][3] - plain[1][1]
    check(abs(width - plain_width * 1.5) < 20 and abs(height - plain_height) <= 2,
          'scale 150*100: %dx%d against %dx%d' % (width, height, plain_width, plain_height))
    # Install sits at 211 of 347 units from the left in both.
    install_x = control(dialog, 1)[0] - dialog[1][0]
    plain_install_x = control(plain, 1)[0] - plain[1][0]
    check(abs(install_x - plain_install_x * 1.5) < 12,
          'controls moved in proportion (%d against %d)' % (install_x, plain_install_x))
    click(dialog, 1)
    box, seen = run.wait_window('Fehler', seen)
    box_texts = ' '.join(c[2] for cs in box[2].values() for c in cs)
    check('Einige Installationsdateien' in box_texts, 'translated message with a line feed')
    screenshot('translated_error_box', dialog, box)
    click(box, 1)
    dialog, seen = run.wait_window('Qbxpack selbstentpackendes Archiv', seen)
    check(control(dialog, 1)[2] == 'Schliessen', 'translated "Close"')
    screenshot('translated_start_dialog_close', dialog)
    click(dialog, 1)
    check(run.wait_exit() == 3, 'translated run ends with exit code 3')


def test_right_to_left():
    print('right-to-left module, alone and with a scale')
    for name, scale in (('rtl', None), ('rtl_scaled', '120*110')):
        entries = GERMAN + [(('$', 'LTR', 'LTR'), 'RTL')]
        if scale:
            entries.append((('$', 'STARTDLG', ''), scale))
        run = Run(name, translated_copy('demo_' + name, entries), ['start']).start()
        dialog, _ = run.wait_window('Qbxpack selbstentpackendes Archiv')
        screenshot(name + '_start_dialog', dialog)
        check(run.result().startswith('translated=1 rightToLeft=1'),
              '%s: "LTR" translated to "RTL"' % name)
        left, top, right, bottom = dialog[1]
        install, cancel, bitmap = control(dialog, 1), control(dialog, 2), control(dialog, 105)
        check(cancel[0] < install[0] < (left + right) / 2,
              '%s: mirrored, Cancel left of Install, both on the left (%d, %d in %d..%d)' %
              (name, cancel[0], install[0], left, right))
        check((left + right) / 2 < bitmap[0] < right and top < bitmap[1] < bottom,
              '%s: the bitmap inside the window on its right (%d,%d in %s)' %
              (name, bitmap[0], bitmap[1], dialog[1]))
        click(dialog, 2)
        check(run.wait_exit() == 255, '%s: Cancel in the mirrored dialog' % name)


def test_prompts_translated():
    print('prompt dialogs translated and mirrored')
    # Every dialog gets the hook under its own template name: its title and
    # OK text translated, its layout mirrored (OK right of Cancel).
    prompts = [('GETPASSWORD1', 'Enter password', 'Kennwort', ['password', 'secret.dat']),
               ('ASKNEXTVOL', 'Next volume is required', 'Naechster Teil',
                ['nextvol', 'C:\\setup\\setup.part2.exe']),
               ('LICENSEDLG', 'License', 'Lizenz', ['license', '', 'Plain terms.'])]
    entries = [(('$', 'LTR', 'LTR'), 'RTL')]
    for template, title, translated, _ in prompts:
        entries += [(('$', template, title), translated), (('$', template, 'OK'), 'Gut'),
                    (('$', template, 'Accept'), 'Gut')]
    program = translated_copy('demo_prompts', entries)
    for template, _, translated, args in prompts:
        run = Run('translated_' + args[0], program, args).start()
        dialog, _ = run.wait_window(translated)
        ok, cancel = control(dialog, 1), control(dialog, 2)
        check(ok[2] == 'Gut' and ok[0] > cancel[0],
              '%s: translated and mirrored (OK "%s" at %d, Cancel at %d)' %
              (template, ok[2], ok[0], cancel[0]))
        click(dialog, 2)
        run.wait_exit()


# ---- shipped translations ---------------------------------------------------

# The languages shown here, with the Unix locale that gives Wine the code
# page each needs, and the dialogs to open in each.
SHIPPED = [('de', 1252, 'de_DE.UTF-8'), ('fr', 1252, 'fr_FR.UTF-8'), ('es', 1252, 'es_ES.UTF-8'),
           ('it', 1252, 'it_IT.UTF-8'), ('pt-BR', 1252, 'pt_BR.UTF-8'), ('nl', 1252, 'nl_NL.UTF-8'),
           ('pl', 1250, 'pl_PL.UTF-8'), ('ru', 1251, 'ru_RU.UTF-8'), ('tr', 1254, 'tr_TR.UTF-8'),
           ('ja', 932, 'ja_JP.UTF-8'), ('zh-CN', 936, 'zh_CN.UTF-8'), ('ko', 949, 'ko_KR.UTF-8'),
           ('he', 1255, 'he_IL.UTF-8'), ('ar', 1256, 'ar_SA.UTF-8')]
RIGHT_TO_LEFT = ('he', 'ar')


def shipped_section(language, code_page):
    """One section of the block the packer writes, made here from the source
    with Python's own codecs (an independent writer of the same format)."""
    with open(os.path.join(ROOT, 'translations', language + '.txt'), encoding='utf-8') as f:
        lines = [l.rstrip('\r\n') for l in f.read().split('\n')]
    lines = [l for l in lines if not l.startswith('#')]
    codec = 'cp%d' % code_page
    out = [('***messages** language=%s code-page=%d' % (language, code_page)).encode()]
    texts = {}
    i = 0
    while i < len(lines):
        if not lines[i].strip():
            i += 1
            continue
        head = lines[i].split()
        qualifier = head[1] if len(head) > 1 else ''
        english = '' if len(head) == 3 else lines[i + 1].replace('\\n', '\n')
        translated = lines[i + 2].replace('\\n', '\n')
        texts[(head[0], qualifier, english)] = translated
        text = translated.encode(codec).replace(b'\\', b'\\\\').replace(b'\n', b'\\n')
        out.append(key(head[0], qualifier, english).encode() + b'="' + text + b'"')
        i += 3
    return b'\r\n'.join(out) + b'\r\n\0', texts


def fits(run, title):
    """The fit lines of the last activation of the window titled title:
    [(id, needed w, needed h, has w, has h)]."""
    found, current = [], None
    with open(run.path('controls.txt'), encoding='latin-1') as f:
        for line in f.read().split('\n'):
            if line.startswith('window '):
                current = [] if title in line.split(' ', 5)[-1] else None
            elif line.startswith('fit ') and current is not None:
                current.append(tuple(int(v) for v in line.split(' ')[1:6]))
            elif line == 'end' and current is not None:
                found = current
    return found


def check_fits(language, template, run, title):
    cut = [f for f in fits(run, title) if f[1] > f[3] or f[2] > f[4]]
    check(fits(run, title) and not cut,
          '%s %s: every label and button holds its text (cut: %s)' % (language, template, cut))


def test_shipped_translations():
    """Each shipped translation under the code page it needs: the start,
    licence and password dialogs translated, nothing cut, Hebrew mirrored."""
    print('shipped translations under their code pages')
    for language, code_page, locale in SHIPPED:
        path = os.path.join(ROOT, 'translations', language + '.txt')
        if not os.path.exists(path):
            check(False, '%s: translations/%s.txt is there' % (language, language))
            continue
        section, texts = shipped_section(language, code_page)
        program = os.path.join(WORK, 'demo_%s.exe' % language)
        with open(DEMO, 'rb') as f:
            data = f.read()
        with open(program, 'wb') as f:
            f.write(data + section)
        codec = 'cp%d' % code_page
        def shown(english, template):
            return texts[('$', template, english)].encode(codec).decode('latin-1')
        saved = {name: os.environ.get(name) for name in ('LANG', 'LC_ALL')}
        os.environ['LANG'] = os.environ['LC_ALL'] = locale
        try:
            run = Run('shipped_' + language, program, ['start']).start()
            title = shown(START_TITLE, 'STARTDLG')
            dialog, _ = run.wait_window(title)
            screenshot('shipped_%s_start_dialog' % language, dialog)
            check(control(dialog, 1)[2] == shown('Install', 'STARTDLG'),
                  '%s: the start dialog speaks it in code page %d (%s)' % (language, code_page, dialog[0]))
            check_fits(language, 'STARTDLG', run, title)
            if language in RIGHT_TO_LEFT:
                check(control(dialog, 2)[0] < control(dialog, 1)[0], '%s: the start dialog is mirrored' % language)
            click(dialog, 2)
            run.wait_exit()
            for template, english, args in (('LICENSEDLG', 'License', ['license', '', 'Terms.']),
                                             ('GETPASSWORD1', 'Enter password', ['password', 'a.dat'])):
                run = Run('shipped_%s_%s' % (language, args[0]), program, args).start()
                title = shown(english, template)
                dialog, _ = run.wait_window(title)
                screenshot('shipped_%s_%s' % (language, template.lower()), dialog)
                check_fits(language, template, run, title)
                click(dialog, 2)
                run.wait_exit()
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value


def test_write_retry_box():
    print('write-retry box')
    run = Run('write_retry', DEMO, ['retry', 'C:\\out\\big.dat']).start()
    box, _ = run.wait_window('Error')
    texts = ' '.join(c[2] for cs in box[2].values() for c in cs)
    screenshot('write_retry_box', box)
    check('Write error in the file C:\\out\\big.dat' in texts and
          box[3] == ['warning'], 'the write error with the warning icon (%s)' % box[3])
    click(box, IDRETRY)
    run.wait_exit()
    check('retry=1' in run.result(), 'Retry answers true')


def test_ole_for_the_dialogs():
    print('OLE on the dialog thread')
    run = Run('ole', DEMO, ['libraries']).start()
    run.wait_exit()
    result = run.result()
    check(' ole=1' in result and 'ole_after_stop=0' in result,
          'OLE is initialised while the dialogs run (the folder browser needs it) and undone at '
          'the end: ' + result.strip().replace('\n', ' | '))


def set_dpi(dpi):
    """The display scale of the test prefix (LogPixels), read by each Wine
    process as it starts."""
    env = wine_env()
    subprocess.run(['wine', 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t',
                    'REG_DWORD', '/d', str(dpi), '/f'], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)


def panel_extent(shot, dialog, holder):
    """Top and bottom rows, and left and right columns, of the side panel as
    drawn on screen (every pixel but the light grey and white of the dialog
    around it), found from the holder's centre outwards."""
    left, top, right, bottom = dialog[1]
    x, y = holder[0], holder[1]
    column = [row[0] for row in rgb_pixels(shot, (x, top, x + 1, bottom))]
    line = rgb_pixels(shot, (left, y, right, y + 1))[0]

    def coloured(p):
        return min(p) < 200 or max(p) - min(p) > 15

    def extent(pixels, start):
        low = high = start
        while low > 0 and coloured(pixels[low - 1]):
            low -= 1
        while high + 1 < len(pixels) and coloured(pixels[high + 1]):
            high += 1
        return low, high
    first_row, last_row = extent(column, y - top)
    first_col, last_col = extent(line, x - left)
    return top + first_row, top + last_row, left + first_col, left + last_col


def test_artwork_at_each_dpi():
    print('artwork at 96, 144 and 192 DPI')
    text = '<p><b>Licence agreement</b></p><p>Use it on any number of computers.</p>'
    try:
        for dpi in (96, 144, 192):
            if dpi != 96:
                set_dpi(dpi)
            # The start dialog: the panel spans the text pane's top to the
            # progress bar's bottom, as wide as 61 of the bar's 264 units.
            run = Run('dpi%d_start' % dpi, DEMO, ['start']).start()
            dialog, _ = run.wait_window(START_TITLE)
            shot = screenshot('dpi%d_start_dialog' % dpi, dialog)
            first, last, left, right = panel_extent(shot, dialog, control(dialog, 105))
            pane, bar = dialog[4][103][0], dialog[4][104][0]
            width = (bar[2] - bar[0]) * 61 / 264
            check(abs(first - pane[1]) <= 2 and abs(last - (bar[3] - 1)) <= 2 and
                  abs(right - left + 1 - width) <= 3,
                  '%d DPI start dialog: the panel fills rows %d..%d, %d px wide (pane top %d, '
                  'bar bottom %d, %.0f px)' % (dpi, first, last, right - left + 1, pane[1],
                                               bar[3] - 1, width))
            click(dialog, 2)
            run.wait_exit()

            run = Run('dpi%d_license' % dpi, DEMO, ['license', 'Demo licence', text]).start()
            dialog, _ = run.wait_window('Demo licence')
            shot = screenshot('dpi%d_license_dialog' % dpi, dialog)
            first, last, left, right = panel_extent(shot, dialog, control(dialog, 102))
            pane = dialog[4][101][0]
            check(abs(first - pane[1]) <= 2 and abs(last - (pane[3] - 1)) <= 2,
                  '%d DPI licence dialog: the panel fills rows %d..%d (text %d..%d)' %
                  (dpi, first, last, pane[1], pane[3] - 1))
            click(dialog, 1)
            run.wait_exit()

            # The replace dialog: the file icons at the size of this DPI.
            run, dialog, _ = replace_run('dpi%d_replace' % dpi, 108)
            shot = screenshot('dpi%d_replace_dialog' % dpi, dialog)
            want = 32 * dpi // 96
            sizes = []
            for icon_id in (102, 103):
                box = dialog[4][icon_id][0]
                background = rgb_pixels(shot, (box[0] - 2, box[1], box[0] - 1, box[1] + 1))[0][0]
                rows = [i for i, row in enumerate(rgb_pixels(shot, box))
                        if any(p != background for p in row)]
                sizes.append(rows[-1] - rows[0] + 1 if rows else 0)
            check(all(want * 0.7 <= size <= want for size in sizes),
                  '%d DPI replace dialog: file icons drawn %s px high (icon size %d)' %
                  (dpi, sizes, want))
            click(dialog, 108)
            run.wait_exit()
    finally:
        set_dpi(96)


def test_planted_library():
    print('planted library')
    canary = os.path.join(WORK, 'riched20.dll')
    subprocess.run(['x86_64-w64-mingw32-gcc', '-shared', '-O2', '-s', '-o', canary,
                    os.path.join(ROOT, 'tests', 'wine', 'canary_dll.c')], check=True)
    for name, program, loaded in (('planted_hardened', DEMO, False),
                                  ('planted_unsafe', DEMO_UNSAFE, True)):
        run = Run(name, DEMO, [], overrides='riched20=n,b')
        shutil.copy(program, run.path('setup.exe'))
        shutil.copy(canary, run.path('riched20.dll'))
        run.program = 'setup.exe'
        run.args = ['libraries']
        run.start()
        run.wait_exit()
        marker = os.path.exists(run.path('canary_loaded.txt'))
        if loaded:
            check(marker, 'without the hardening the planted riched20.dll IS loaded '
                          '(the check can fail)')
        else:
            check(not marker, 'the planted riched20.dll beside the program is not loaded')


def main():
    global BUILD, WORK, DEMO, DEMO_UNSAFE
    ensure_display()
    BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build',
                                                                               'win64'))
    WORK = os.path.join(BUILD, 'wine-gui-tests')
    DEMO = os.path.join(BUILD, 'dialog_demo.exe')
    DEMO_UNSAFE = os.path.join(BUILD, 'dialog_demo_unsafe_dll.exe')
    if not os.path.exists(DEMO):
        print('run_gui_tests: %s missing' % DEMO, file=sys.stderr)
        return 1
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    prepare_prefix()
    only = os.environ.get('QBX_GUI_TESTS', '')
    tests = [test_module_bytes, test_string_table, test_start_dialog_with_errors,
             test_start_dialog_cancel, test_start_dialog_clean_run,
             test_start_dialog_cancel_while_extracting, test_start_dialog_fatal_error,
             test_start_dialog_silent, test_replace_dialog,
             test_password_dialog, test_license_dialog, test_html_text_fallback,
             test_html_browser_without_document, test_html_cancel_while_waiting,
             test_next_volume_dialog, test_translated_module, test_right_to_left,
             test_prompts_translated, test_shipped_translations,
             test_write_retry_box, test_ole_for_the_dialogs, test_artwork_at_each_dpi,
             test_planted_library]
    return run_tests('gui', tests, only)


if __name__ == '__main__':
    sys.exit(main())

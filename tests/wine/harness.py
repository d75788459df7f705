"""What the Wine harnesses share: the checks and their count, the test loop
that kills the Wine processes a test leaves running, and the Xvfb display."""
import os
import sys
import time

failures = []
_passed = [0]
started = []  # every wine process of the current test, killed if left running


def check(condition, what):
    if condition:
        _passed[0] += 1
        print('  ok   ' + what)
    else:
        failures.append(what)
        print('  FAIL ' + what)


def ensure_display():
    """Re-runs the calling script under xvfb-run when there is no display."""
    if not os.environ.get('DISPLAY'):
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24',
                               sys.executable] + sys.argv)


def run_tests(label, tests, only='', after_each=None, timed=False):
    """Runs the tests whose name contains `only`; a hung or missing window
    fails that test only. Returns the exit status."""
    for test in tests:
        if only and only not in test.__name__:
            continue
        begin = time.time()
        try:
            test()
        except Exception as error:
            failures.append('%s: %s' % (test.__name__, error))
            print('  FAIL %s: %s' % (test.__name__, error))
        for proc in started:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        started.clear()
        if after_each:
            after_each()
        if timed:
            print('  (%.1f s)' % (time.time() - begin))
    print('%s: %d passed, %d failed' % (label, _passed[0], len(failures)))
    return 1 if failures else 0

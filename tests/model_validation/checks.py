"""The validation suite's checks: a failed one is printed where it is met,
and the run ends with how many failed."""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("  FAILED: " + what)


def verdict():
    """Prints how the checks went: 0 when every one passed, else 1."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("every check passed")
    return 0

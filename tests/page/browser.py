"""Headless Chromium for the page tests: the browser's settings, its options on the command line,
and one way to run a test in it and report the outcome."""

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def add_browser_args(parser):
    parser.add_argument("--timeout", type=float, default=30, help="seconds each wait may take (default 30)")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")


def make_driver(args):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,800",
                 "--disable-gpu", "--lang=en-US"):
        options.add_argument(flag)
    # The page keeps its event stream open: it never "finishes loading".
    options.page_load_strategy = "none"
    return webdriver.Chrome(service=Service(executable_path=args.chromedriver), options=options)


def run_in_browser(args, body):
    """Runs body(driver) in a new browser: PASS (exit status 0) when no check failed and the page's
    script logged no error (requests that failed are no error of the script), else FAIL (1)."""
    driver = None
    try:
        driver = make_driver(args)
        body(driver)
        errors = [entry["message"] for entry in driver.get_log("browser") if entry.get("source") == "javascript"]
        check(not errors, "the page's script failed: %r" % errors)
        print("PASS")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        if driver:
            driver.quit()

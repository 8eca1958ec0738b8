#!/usr/bin/python3
"""Reading a large calendar link in the real program (run inside scripts/with-desktop).

A 5 MB feed of 10,000 events (a third of them weekly or daily series, with zones, attendees and
descriptions) is served from localhost and added through the calendar page; reported: the time
from pressing Connect to the events stored (median of five adds), and meanwhile the slowest
command round trip of the assistant window, polled without pause (the feed is read in a worker,
so the other windows should not wait for it).

Usage: calendar_feed.py LETTRICK_BINARY
"""
import os
import statistics
import sys
import time
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")

from lettrick import Lettrick, wait_until  # noqa: E402
from test_calendar_feeds import Feeds, add_link, connect_finished, connection, open_calendar_page, stamp  # noqa: E402

ZONE = """BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r
TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r
TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r
END:STANDARD\r\nEND:VTIMEZONE\r\n"""


def big_feed():
    now = datetime.now(timezone.utc).replace(minute=0, second=0, microsecond=0)
    parts = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n", ZONE]
    for i in range(10_000):
        start = now + timedelta(days=(i % 400) - 380, hours=i % 9)
        local = start.strftime("%Y%m%dT%H%M%S")
        rule = ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR", "RRULE:FREQ=DAILY;COUNT=500", ""][i % 3]
        lines = [
            "BEGIN:VEVENT", f"UID:bench-{i}@example.com", f"DTSTAMP:{stamp(now)}", f"SUMMARY:Meeting {i}",
            f"DTSTART;TZID=Europe/Berlin:{local}", "DURATION:PT45M", rule,
            "DESCRIPTION:" + ("Agenda and notes for the meeting. " * 4),
            "LOCATION:Room 4 https://meet.google.com/abc-defg-hij",
            "ATTENDEE;CN=Ana Lima;ROLE=REQ-PARTICIPANT:mailto:ana@example.com",
            "ATTENDEE;CN=Bo Chen;ROLE=REQ-PARTICIPANT:mailto:bo@example.com",
            "END:VEVENT",
        ]
        parts.append("".join(l + "\r\n" for l in lines if l))
    parts.append("END:VCALENDAR\r\n")
    return "".join(parts).encode()


def main():
    feeds = Feeds()
    body = big_feed()
    feeds.routes["/big.ics"] = body
    app = Lettrick.start()
    try:
        open_calendar_page(app)
        times, worst = [], []
        for run in range(5):
            name = f"Big {run}"
            # the assistant page polls a command without pause and keeps its slowest round trip
            app.js("assistant", """
                window.__slowest = 0; window.__polling = true;
                (async () => {
                  while (window.__polling) {
                    const t = performance.now();
                    await fetch('/__ipc/mac_calendar_status', {method: 'POST', body: '{}'});
                    window.__slowest = Math.max(window.__slowest, performance.now() - t);
                  }
                })();
            """)
            started = time.monotonic()
            add_link(app, feeds.base + "/big.ics", name)
            wait_until(lambda: connection(app, name) is not None and connect_finished(app), 60, interval=0.02,
                       what="the feed")
            times.append(time.monotonic() - started)
            worst.append(app.js("assistant", "window.__polling = false; return window.__slowest"))
        events = sum(1 for e in (app.stored("lettrick-events") or [])
                     if e["calendarId"] == connection(app, "Big 0")["id"])
        print(f"feed: {len(body) / 1e6:.1f} MB, 10,000 events; {events} occurrences stored per calendar")
        print(f"Connect to stored: median {statistics.median(times) * 1000:.0f} ms (runs: "
              + ", ".join(f"{t * 1000:.0f}" for t in times) + ")")
        print(f"slowest assistant round trip meanwhile: {max(worst):.0f} ms")
    finally:
        app.stop()
        feeds.close()


if __name__ == "__main__":
    main()

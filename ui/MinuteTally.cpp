/*
 * Keeps timestamped counts in a queue; totalling first drops those more than a minute old, exactly
 * sixty seconds still counting.
 */
#include "ui/MinuteTally.h"

void MinuteTally::add(qint64 now, quint64 count) {
    if (count > 0) events.emplace_back(now, count);
}

quint64 MinuteTally::total(qint64 now) {
    while (!events.empty() && now - events.front().first > minuteUs) events.pop_front();
    quint64 sum = 0;
    for (const auto& event : events) sum += event.second;
    return sum;
}

#pragma once

namespace oskel {

/// Starts reading the system's font configuration (its files and the caches of every face it names)
/// on a thread of its own, where this process may run on two cores or more: the toolkit reads it at
/// its first font, and the reading then overlaps the toolkit's own start instead of following it.
/// Called once, first thing in main, before any other thread uses fonts; nothing where one core runs it.
void readFontConfigurationAhead();

/// Waits for the reading `readFontConfigurationAhead` started, if any: fonts used after it find the
/// configuration read, and it is read once. Any thread may wait, any number of times.
void awaitFontConfiguration();

}  // namespace oskel

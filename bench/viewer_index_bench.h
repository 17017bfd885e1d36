#pragma once

namespace tramilo::bench {

// The viewer on a record of `hours` hours at 2000 frames a second, opened
// without its index (made on the way) and then with it: time to the first
// picture, private and peak resident memory, and the cost of a redraw after
// a zoom or a pan. The record is made in the temporary folder and removed.
int runIndexedViewerBench(double hours);

}  // namespace tramilo::bench

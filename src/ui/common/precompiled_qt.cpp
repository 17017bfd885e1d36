// Hosts the precompiled QCustomPlot and Qt Widgets headers that every target
// drawing a window reuses (see src/ui/CMakeLists.txt).

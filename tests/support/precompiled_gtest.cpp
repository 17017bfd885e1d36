// Hosts the precompiled GoogleTest and standard headers that every test
// executable reuses (see tests/CMakeLists.txt).

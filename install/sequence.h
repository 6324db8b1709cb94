#pragma once
// The configuration sequence that the worker runs after unpacking.
namespace ps::install {
class TUnarc;
void RunConfiguration(TUnarc& worker);
}  // namespace ps::install

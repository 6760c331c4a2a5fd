// Asio's and Beast's own compiled parts, built once here instead of inline in every unit that uses
// them (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, set for the host).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>

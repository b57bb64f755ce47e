# pairvane_strict_strings(TARGET...): no implicit conversion between const char* (or QByteArray)
# and QString in the targets' own sources. Every text then says how its bytes are meant
# (QStringLiteral, QLatin1String, QString::fromUtf8, toUtf8), so a byte string never turns into
# text in an encoding nobody chose, and a QString never loses characters on its way out.
#
# PRIVATE: a library's users opt in themselves, so a library can be strict before all the code
# that includes its headers is. Its headers must still compile under both settings.
function(pairvane_strict_strings)
    foreach(target IN LISTS ARGN)
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
    endforeach()
endfunction()

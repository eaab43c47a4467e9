#pragma once

#include <QString>

// Folder of a chosen file: the path up to its last separator ("\" or "/", or
// the colon of a drive prefix such as "C:"), without that separator unless it
// stands for a root: "C:\Programme\demo.sk7" gives "C:\Programme",
// "C:\demo.sk7" gives "C:\", "/demo.sk7" gives "/", a bare name gives "".
QString FolderOfPath(const QString& path);

// The file name without its folder: the part after the last separator.
QString FileNameOfPath(const QString& path);

# Writes Excel 97-2003 workbooks (.xls) for the tests with python3-xlwt.
#
#   make_xls.py BODY_FILE OUT.xls
#     runs the Python body in BODY_FILE with `wb` (an xlwt workbook),
#     `put(sheet, row, col, value)` and the datetime module at hand, then
#     saves the workbook to OUT.xls.
#   make_xls.py --fixtures FOLDER SOURCE...
#     writes FOLDER/<key>.xls for every workbook body in the test sources
#     (each raw string literal that adds a sheet), for test programs that
#     cannot run Python themselves (the Windows build under Wine); <key> is
#     the FNV-1a hash of the body, as tests/support/XlsFile_win32.cpp makes it.
import datetime
import os
import re
import sys

import xlwt


def write_workbook(body, out):
    wb = xlwt.Workbook(encoding='utf-8')
    formats = {
        datetime.datetime: xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss'),
        datetime.date: xlwt.easyxf(num_format_str='yyyy-mm-dd'),
        datetime.time: xlwt.easyxf(num_format_str='hh:mm:ss'),
    }

    def put(sheet, row, col, value):
        if value is None:
            return
        style = formats.get(type(value))
        if style is None:
            sheet.write(row, col, value)
        else:
            sheet.write(row, col, value, style)

    exec(body, {'wb': wb, 'put': put, 'datetime': datetime, 'xlwt': xlwt})
    wb.save(out)


def fixture_key(body):
    value = 0xcbf29ce484222325
    for byte in body.encode('utf-8'):
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return '%016x' % value


RAW_STRING = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)


def write_fixtures(folder, sources):
    os.makedirs(folder, exist_ok=True)
    count = 0
    for source in sources:
        with open(source, encoding='utf-8') as f:
            text = f.read()
        for match in RAW_STRING.finditer(text):
            body = match.group(2)
            if 'add_sheet(' not in body:
                continue
            write_workbook(body, os.path.join(folder, fixture_key(body) + '.xls'))
            count += 1
    print('make_xls.py: %d workbooks in %s' % (count, folder))


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == '--fixtures':
        write_fixtures(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 3:
        with open(sys.argv[1], encoding='utf-8') as f:
            write_workbook(f.read(), sys.argv[2])
    else:
        sys.exit('usage: make_xls.py BODY_FILE OUT.xls | make_xls.py --fixtures FOLDER SOURCE...')

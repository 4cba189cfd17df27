__version__ = "1.108.38"
